CREATE TABLE IF NOT EXISTS customer(id INTEGER PRIMARY KEY AUTOINCREMENT, userid TEXT, name TEXT, sex TEXT, age TEXT, noteinfo TEXT, otherinfo TEXT,checkdate TEXT, deliverdate TEXT);
CREATE TABLE IF NOT EXISTS report(id INTEGER PRIMARY KEY AUTOINCREMENT, userid TEXT, sn TEXT, reportdate TEXT, filepath TEXT, project TEXT, score TEXT);
CREATE TABLE IF NOT EXISTS user(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, password TEXT,  updatedate TEXT);
INSERT INTO customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, deliverdate) VALUES('261215090500', '王芳', '女', '28', '', '', '2026/12/15', '2026/09/02');
INSERT INTO customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, deliverdate) VALUES('261215101112', 'Anna Lee', '女', '31', 'first line
second line', NULL, '2026/12/15', '2026/10/30');
INSERT INTO report(userid, sn, reportdate, filepath, project, score) VALUES('261215090500', '20261215093000', '2026/12/16 06:30:12', './reports/20261215093000-王芳.docx', '快速肌电评估', '85.0');
INSERT INTO report(userid, sn, reportdate, filepath, project, score) VALUES('261215101112', '20261215103500', '2026/12/15 10:35:40', './reports/20261215103500-Anna Lee.docx', '标准肌电评估', NULL);
INSERT INTO user(name, password, updatedate) VALUES('admin', '$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk', '2026/12/15 09:05:00');
INSERT INTO user(name, password, updatedate) VALUES('nurse', 'oldsecret', '2026/12/15 09:06:00');
INSERT INTO customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, deliverdate) VALUES('261216062000', 'Zoë ÉLISE', '女', '40', '100% _done_', 'x', '2026/12/16', '2026/11/01');
INSERT INTO report(userid, sn, reportdate, filepath, project, score) VALUES('261216062000', '20261216062500', '2026/12/16 06:25:00', './reports/20261216062500-Zoë ÉLISE.docx', '快速肌电评估', '71.5');
