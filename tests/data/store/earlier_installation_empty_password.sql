CREATE TABLE customer(id INTEGER PRIMARY KEY AUTOINCREMENT, userid TEXT, name TEXT, sex TEXT, age TEXT, noteinfo TEXT, otherinfo TEXT,checkdate TEXT, deliverdate TEXT);
CREATE TABLE report(id INTEGER PRIMARY KEY AUTOINCREMENT, userid TEXT, sn TEXT, reportdate TEXT, filepath TEXT, project TEXT, score TEXT);
CREATE TABLE user(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, password TEXT,  updatedate TEXT);
INSERT INTO customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, deliverdate) VALUES('220618090500', '王芳', '女', '28', '', '', '2022/06/18', '2022/03/02');
INSERT INTO customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, deliverdate) VALUES('220619101112', 'Anna Lee', '女', '31', 'first line
second line', NULL, '2022/06/19', '2022/04/30');
INSERT INTO report(userid, sn, reportdate, filepath, project, score) VALUES('220618090500', '20220618093000', '2022/06/18 09:30:12', './reports/20220618093000-王芳.docx', '快速肌电评估', '85.0');
INSERT INTO user(name, password, updatedate) VALUES('admin', '', '2022/06/18 09:05:00');
