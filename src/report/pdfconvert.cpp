/*
 * Turns queued documents into PDFs stored beside them, with m_waiting as the queue and m_job as
 * the one conversion under way. request() queues a path, startNext() picks the resident office or
 * a one-time process, and finishJob() takes the result from either, stores the PDF and answers.
 * Jobs end in finishCurrent(), which frees m_job and queues the next startNext(). While the
 * resident office is still starting, documents stay in the queue until a signal connected in
 * service() sets it going again.
 */
#include "report/pdfconvert.h"

#include "base/log.h"
#include "base/text.h"
#include "report/officeservice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace tavlin {
namespace {

constexpr int kKillWaitMs = 5000;

QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

// Copies `source` to `target` and gives it the document's modification time `time`. Only that
// time makes the copy count (hasCurrentPdf), so a copy cut short is never taken for a PDF.
bool storeCopy(const QString& source, const QString& target, const QDateTime& time) {
    // QFile::copy() refuses to overwrite, so an outdated PDF has to go first.
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        return false;
    }
    if (!QFile::copy(source, target)) {
        return false;
    }
    QFile stamped(target);
    // ReadWrite opens the copy without truncating it, and setFileTime() needs an open file. The
    // stamp comes last: until then the copy carries another time and does not count as current.
    return stamped.open(QIODevice::ReadWrite) && stamped.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

QString defaultOfficeProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QString pdfCachePath(const QString& docx) {
    const QFileInfo info(docx);
    // Only the last suffix is replaced: "a.b.docx" gives "a.b.pdf".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
}

bool hasCurrentPdf(const QString& docx) {
    const QFileInfo document(docx);
    const QFileInfo pdf(pdfCachePath(docx));
    // The isFile() checks come first because two missing files would both have an invalid time and
    // compare equal. An empty PDF does not count either.
    return document.isFile() && pdf.isFile() && pdf.size() > 0 &&
           pdf.lastModified() == document.lastModified();
}

bool removeCachedPdf(const QString& docx) {
    const QString pdf = pdfCachePath(docx);
    return !QFileInfo::exists(pdf) || QFile::remove(pdf);
}

QString reportNumberOf(const QString& docx) {
    // "reports/17-x.docx" gives "17"; a name without '-' gives the whole base name.
    return QFileInfo(docx).completeBaseName().section(QLatin1Char('-'), 0, 0);
}

PdfConverter::PdfConverter(QString officeProgram, QObject* parent)
    : QObject(parent), m_program(std::move(officeProgram)), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PdfConverter::timedOut);
}

PdfConverter::~PdfConverter() {
    // The service goes first, while m_work, which holds its working directory, still exists. A
    // one-time process is disconnected before the kill, since waitForFinished() would otherwise
    // run the `finished` handler and start finishing a job in a converter that is going away.
    m_service.reset();
    if (m_process != nullptr) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(kKillWaitMs);
    }
}

bool PdfConverter::officeFound() const {
    // A relative name counts as not found. The disk is not looked at here, so a program that has
    // since vanished shows up as a failed start.
    return !m_program.isEmpty() && QFileInfo(m_program).isAbsolute();
}

bool PdfConverter::serviceUsable() const {
    // A service not yet created counts as usable, because only a start can tell. Once Unavailable
    // it stays so, as start() acts only on Stopped; conversions then go through convertOnce()
    // until setOfficeProgram() drops the service.
    return !m_service || m_service->state() != OfficeService::State::Unavailable;
}

OfficeService& PdfConverter::service() {
    if (!m_service) {
        if (!m_work || !m_work->isValid()) {
            m_work = std::make_unique<QTemporaryDir>();
        }
        const QString dir = QDir(m_work->path()).filePath(QStringLiteral("office"));
        // The directory must exist before start(), which copies the service script into it and
        // makes it the working directory.
        QDir().mkpath(dir);
        m_service = std::make_unique<OfficeService>(m_program, dir);
        connect(m_service.get(), &OfficeService::ready, this, [this] {
            m_officeFails = false;
            emit officeReady();
            startNext();
        });
        connect(m_service.get(), &OfficeService::unavailable, this, [this](const QString& reason) {
            TLOG_WARNING(fmt("Resident LibreOffice unavailable ({0}); each PDF starts its own", reason));
            // The documents that waited for the start are still in m_waiting; startNext() now
            // finds the service unusable and takes the one-time way.
            startNext();
        });
        connect(m_service.get(), &OfficeService::converted, this, &PdfConverter::finishJob);
        connect(m_service.get(), &OfficeService::lost, this, &PdfConverter::officeLost);
    }
    return *m_service;
}

void PdfConverter::warmUp() {
    if (officeFound()) {
        service().start();
    }
}

bool PdfConverter::warm() const {
    return m_service && (m_service->state() == OfficeService::State::Ready ||
                         m_service->state() == OfficeService::State::Converting);
}

qint64 PdfConverter::officeProcessGroup() const {
    return m_service ? m_service->processGroup() : 0;
}

void PdfConverter::setOfficeProgram(const QString& program) {
    if (program == m_program) {
        return;
    }
    m_program = program;
    if (!m_job) {
        // This also forgets an Unavailable state, so the new program gets its own try as resident
        // office.
        m_service.reset(); // the next conversion starts the new program
    }
}

bool PdfConverter::busy() const {
    return m_job.has_value() || !m_waiting.isEmpty();
}

void PdfConverter::request(const QString& docx) {
    // Made absolute so that two spellings of one path meet in the duplicate check below. The
    // answering signals carry this absolute path.
    const QString path = absolute(docx);
    if (!QFileInfo(path).isFile()) {
        fail(path, fmt("Report {0}: document not found", reportNumberOf(path)));
        return;
    }
    if (hasCurrentPdf(path)) {
        succeed(path, pdfCachePath(path));
        return;
    }
    // The running job has already left m_waiting, so both places have to be searched. A repeated
    // request shares the one answer of the first.
    if ((m_job && path == m_job->docx) || m_waiting.contains(path)) {
        return;
    }
    m_waiting << path;
    startNext();
}

void PdfConverter::succeed(const QString& docx, const QString& pdf) {
    // Queued, so a caller gets the signal only after request() has returned. The lambda holds
    // copies because `docx` may refer into m_job, which finishCurrent() clears before the signal
    // goes out.
    QMetaObject::invokeMethod(
        this, [this, docx, pdf] { emit ready(docx, pdf); }, Qt::QueuedConnection);
}

void PdfConverter::fail(const QString& docx, const QString& error) {
    TLOG_ERROR(error);
    QMetaObject::invokeMethod(
        this, [this, docx, error] { emit failed(docx, error); }, Qt::QueuedConnection);
}

void PdfConverter::startNext() {
    // Extra calls are harmless: with a job running or nothing waiting they end here. Several
    // signals and finishCurrent() can therefore all call this without counting.
    if (m_job || m_waiting.isEmpty()) {
        return;
    }
    if (!officeFound()) {
        m_officeFails = true;
        // One document fails per call, and finishCurrent() queues the next call, so every waiting
        // document gets its own answer.
        fail(m_waiting.takeFirst(), QStringLiteral("LibreOffice (soffice) not found; no PDF can be made"));
        finishCurrent();
        return;
    }
    if (!serviceUsable()) {
        convertOnce(nextJob());
        return;
    }
    OfficeService& office = service();
    if (office.state() == OfficeService::State::Stopped) {
        office.start(); // the queue goes on at `ready` or `unavailable`
    }
    // In Starting the document stays in m_waiting, so busy() remains true and a second request for
    // it is still recognised.
    if (office.state() == OfficeService::State::Ready) {
        convertResident(nextJob());
    }
}

PdfConverter::Job PdfConverter::nextJob() {
    Job job;
    job.docx = m_waiting.takeFirst();
    return job;
}

// A fresh input and output place for every document; the copy spares the reports directory
// LibreOffice's lock files and keeps the patient's name out of the office's paths.
bool PdfConverter::prepare(Job& job) {
    if (!m_work || !m_work->isValid()) {
        m_work = std::make_unique<QTemporaryDir>();
    }
    const QDir work(m_work->path());
    // Clears what an earlier job left, since finishJob() takes an existing output file as a sign
    // of success.
    QDir(work.filePath(QStringLiteral("job"))).removeRecursively();
    work.mkpath(QStringLiteral("job/in"));
    work.mkpath(QStringLiteral("job/out"));
    job.input = work.filePath(QStringLiteral("job/in/document.docx"));
    // With --convert-to LibreOffice names the result after the input, so "document.docx" must pair
    // with "document.pdf".
    job.output = work.filePath(QStringLiteral("job/out/document.pdf"));
    // Read before the copy is made. If the document changes during the conversion, the PDF gets
    // the older time, hasCurrentPdf() says no, and the next request converts again.
    job.stamp = QFileInfo(job.docx).lastModified();
    if (!QFile::copy(job.docx, job.input)) {
        fail(job.docx, fmt("Report {0}: copy for conversion failed", reportNumberOf(job.docx)));
        return false;
    }
    return true;
}

void PdfConverter::convertResident(Job job) {
    m_job = std::move(job);
    if (!prepare(*m_job)) {
        finishCurrent();
        return;
    }
    m_timer->start(m_timeoutMs);
    // The service reads one line with tabs between its fields. Full encoding turns a space into
    // %20 and a tab into %09, so no path can break the line apart.
    m_service->convert(QUrl::fromLocalFile(m_job->input).toString(QUrl::FullyEncoded),
                       QUrl::fromLocalFile(m_job->output).toString(QUrl::FullyEncoded));
}

void PdfConverter::finishJob(bool ok, const QString& error) {
    if (!m_job) {
        return;
    }
    m_lostInARow = 0;
    const QString& docx = m_job->docx;
    const QString target = pdfCachePath(docx);
    // A good exit is not enough, because an office may end with 0 and write nothing; the file has
    // to be there too.
    if (!ok || !QFileInfo(m_job->output).isFile()) {
        fail(docx, fmt("Report {0}: conversion to PDF failed: {1}", reportNumberOf(docx), error));
    } else if (!storeCopy(m_job->output, target, m_job->stamp)) {
        fail(docx, fmt("Report {0}: PDF cannot be written beside the document", reportNumberOf(docx)));
    } else {
        succeed(docx, target);
    }
    // Must stay last: `docx` is a reference into m_job, which this call resets.
    finishCurrent();
}

// The office died (crashed, or killed): it is started again, and the document it was
// converting gets one more try.
void PdfConverter::officeLost(const QString& reason) {
    ++m_lostInARow;
    TLOG_WARNING(fmt("Resident LibreOffice ended ({0}); starting it again", reason));
    if (m_job) {
        m_timer->stop();
        Job job = *std::exchange(m_job, std::nullopt);
        if (++job.attempts < 2) {
            // Put at the front, so the interrupted document keeps its turn ahead of those
            // requested later.
            m_waiting.prepend(job.docx);
        } else {
            fail(job.docx,
                 fmt("Report {0}: LibreOffice ended during the conversion", reportNumberOf(job.docx)));
        }
    }
    if (m_lostInARow <= 2) {
        // `lost` is sent after the service has gone to Stopped, so start() takes effect here. An
        // office that dies while still starting reports `unavailable` instead and does not come
        // this way.
        m_service->start();
    }
    finishCurrent();
}

void PdfConverter::timedOut() {
    if (!m_job) {
        return;
    }
    if (m_process != nullptr) {
        // The killed process reports a crash exit, so finishJob() gets ok == false and answers the
        // request. Failing the job here as well would answer it twice.
        m_process->kill(); // answered by its `finished`
        return;
    }
    fail(m_job->docx, fmt("Report {0}: conversion to PDF took longer than {1} ms",
                          reportNumberOf(m_job->docx), QString::number(m_timeoutMs)));
    // stop() disconnects the process and sends neither `converted` nor `lost`, which is why the
    // job is failed and finished by hand around it. The service is left Stopped, and startNext()
    // can start it again.
    m_service->stop(); // a hung office is no use; the next request starts a new one
    finishCurrent();
}

void PdfConverter::convertOnce(Job job) {
    m_job = std::move(job);
    if (!prepare(*m_job)) {
        finishCurrent();
        return;
    }
    const QDir work(m_work->path());
    m_process = new QProcess(this);
    m_process->setProcessEnvironment(officeEnvironment());
    m_process->setWorkingDirectory(work.path());
    // Its own profile (the resident office, if any, holds the other) and its own cache of shared
    // extensions (the system's may be closed to this user by an office root ran first).
    const QString profile = QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString();
    const QString sharedCache =
        QUrl::fromLocalFile(work.filePath(QStringLiteral("shared-extensions"))).toString();
    const QStringList arguments{QStringLiteral("-env:UserInstallation=") + profile,
                                QStringLiteral("-env:UNO_SHARED_PACKAGES_CACHE=") + sharedCache,
                                QStringLiteral("--headless"),
                                QStringLiteral("--norestore"),
                                QStringLiteral("--nolockcheck"),
                                QStringLiteral("--nologo"),
                                QStringLiteral("--nodefault"),
                                QStringLiteral("--convert-to"),
                                QStringLiteral("pdf"),
                                QStringLiteral("--outdir"),
                                QFileInfo(m_job->output).absolutePath(),
                                m_job->input};
    // Connected before start() so that no early error is missed. Only FailedToStart is handled,
    // because no `finished` follows it; a crash sends both signals and is left to the handler
    // below.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            const QString why = m_process->errorString();
            m_process->disconnect(this);
            // Deleted later because the process is still sending the signal that runs this code.
            // m_process is cleared before finishJob(), since timedOut() reads a non-null value as
            // a one-time office still running.
            m_process->deleteLater();
            m_process = nullptr;
            m_officeFails = true;
            finishJob(false, fmt("start of {0} failed: {1}", m_program, why));
        }
    });
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                const QString errors = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
                m_process->disconnect(this);
                m_process->deleteLater();
                m_process = nullptr;
                const bool ok = status == QProcess::NormalExit && code == 0;
                // An office that converts nothing at all ends with 0 and a message; one that
                // ends otherwise could not run.
                m_officeFails = !ok;
                finishJob(ok, fmt("exit {0}: {1}", QString::number(code), errors));
            });
    m_timer->start(m_timeoutMs);
    m_process->start(m_program, arguments);
}

void PdfConverter::finishCurrent() {
    m_timer->stop();
    m_job.reset();
    if (m_work) {
        QDir(m_work->path() + QStringLiteral("/job")).removeRecursively();
    }
    // The next document after this event, so that a caller's handler never runs inside request().
    QMetaObject::invokeMethod(this, &PdfConverter::startNext, Qt::QueuedConnection);
}

} // namespace tavlin
