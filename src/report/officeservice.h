#pragma once
// One headless LibreOffice kept running for the program, reached through a small Python UNO
// service (officeservice.py). A conversion through it takes a fraction of a second; starting an
// office takes several. The service and the office form one process group of their own, which
// ends with this object (and with the program, should it die first).

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

class QProcess;

namespace tavlin {

class OfficeService : public QObject {
    Q_OBJECT

public:
    enum class State { Stopped, Starting, Ready, Converting, Unavailable };

    // `workDir` receives the office's profile and the service's own files.
    OfficeService(QString officeProgram, QString workDir, QObject* parent = nullptr);
    ~OfficeService() override;
    OfficeService(const OfficeService&) = delete;
    OfficeService& operator=(const OfficeService&) = delete;

    // Starts the office unless it runs or is starting; `ready` or `unavailable` follows.
    void start();
    // Ends the service and its office at once (a conversion running is answered by `lost`).
    void stop();
    // Converts `input` (a DOCX) to the PDF `output`; only in state Ready. `converted` follows,
    // or `lost` when the office ends meanwhile.
    void convert(const QString& input, const QString& output);

    [[nodiscard]] State state() const { return m_state; }
    // The process group of the service and its office; 0 when none runs.
    [[nodiscard]] qint64 processGroup() const { return m_group; }

signals:
    void ready();
    // The office cannot be used here (no UNO for Python, an office that does not start).
    void unavailable(const QString& reason);
    void converted(bool ok, const QString& error);
    // The service or its office ended without being asked to.
    void lost(const QString& reason);

private:
    void readLines();
    void handleLine(const QString& line);
    void ended();
    void killGroup();
    [[nodiscard]] QString scriptPath();

    QString m_program;
    QString m_workDir;
    QProcess* m_process = nullptr;
    State m_state = State::Stopped;
    qint64 m_group = 0;
    QString m_lastWord; // "unavailable" or "lost" with its reason, as the service said before ending
};

// The environment of office processes: the program's, without preloaded libraries.
QProcessEnvironment officeEnvironment();

// The Python interpreter that sees Debian's UNO module; empty when there is none.
QString unoPython();

} // namespace tavlin
