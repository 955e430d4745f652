#include "report/pdfconvert.h"

#include "base/log.h"
#include "base/text.h"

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

// The environment of the conversion: the caller's, without preloaded libraries (a sanitizer's
// runtime would otherwise be forced into LibreOffice).
QProcessEnvironment officeEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    return env;
}

// Copies `source` to `target` and gives it the document's modification time `time`. Only that
// time makes the copy count (hasCurrentPdf), so a copy cut short is never taken for a PDF.
bool storeCopy(const QString& source, const QString& target, const QDateTime& time) {
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        return false;
    }
    if (!QFile::copy(source, target)) {
        return false;
    }
    QFile stamped(target);
    return stamped.open(QIODevice::ReadWrite) && stamped.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

QString defaultOfficeProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QString pdfCachePath(const QString& docx) {
    const QFileInfo info(docx);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
}

bool hasCurrentPdf(const QString& docx) {
    const QFileInfo document(docx);
    const QFileInfo pdf(pdfCachePath(docx));
    return document.isFile() && pdf.isFile() && pdf.size() > 0 &&
           pdf.lastModified() == document.lastModified();
}

bool removeCachedPdf(const QString& docx) {
    const QString pdf = pdfCachePath(docx);
    return !QFileInfo::exists(pdf) || QFile::remove(pdf);
}

PdfConverter::PdfConverter(QString officeProgram, QObject* parent)
    : QObject(parent), m_program(std::move(officeProgram)) {}

PdfConverter::~PdfConverter() {
    if (m_process != nullptr) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(kKillWaitMs);
    }
}

bool PdfConverter::busy() const {
    return m_process != nullptr || !m_waiting.isEmpty();
}

void PdfConverter::request(const QString& docx) {
    const QString path = absolute(docx);
    if (!QFileInfo(path).isFile()) {
        fail(path, fmt("Document {0} not found", path));
        return;
    }
    if (hasCurrentPdf(path)) {
        succeed(path, pdfCachePath(path));
        return;
    }
    if (path == m_current || m_waiting.contains(path)) {
        return;
    }
    m_waiting << path;
    startNext();
}

void PdfConverter::succeed(const QString& docx, const QString& pdf) {
    QMetaObject::invokeMethod(
        this, [this, docx, pdf] { emit ready(docx, pdf); }, Qt::QueuedConnection);
}

void PdfConverter::fail(const QString& docx, const QString& error) {
    TLOG_ERROR(error);
    QMetaObject::invokeMethod(
        this, [this, docx, error] { emit failed(docx, error); }, Qt::QueuedConnection);
}

void PdfConverter::startNext() {
    if (m_process != nullptr || m_waiting.isEmpty()) {
        return;
    }
    m_current = m_waiting.takeFirst();
    if (m_program.isEmpty() || !QFileInfo(m_program).isAbsolute()) {
        fail(m_current, QStringLiteral("LibreOffice (soffice) not found; no PDF can be made"));
        finishCurrent(false);
        return;
    }
    if (!m_work || !m_work->isValid()) {
        m_work = std::make_unique<QTemporaryDir>();
    }
    const QDir work(m_work->path());
    // A fresh input and output place for every document; the profile is kept between them,
    // which spares LibreOffice its first-start set-up after the first conversion.
    work.mkpath(QStringLiteral("job/in"));
    work.mkpath(QStringLiteral("job/out"));
    const QString input = work.filePath(QStringLiteral("job/in/document.docx"));
    const QDateTime stamp = QFileInfo(m_current).lastModified();
    QFile::remove(input);
    if (!QFile::copy(m_current, input)) {
        fail(m_current, fmt("Copy of {0} for conversion failed", m_current));
        finishCurrent(false);
        return;
    }

    m_process = new QProcess(this);
    m_process->setProcessEnvironment(officeEnvironment());
    m_process->setWorkingDirectory(work.path());
    const QString profile = QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString();
    const QStringList arguments{QStringLiteral("-env:UserInstallation=") + profile,
                                QStringLiteral("--headless"),
                                QStringLiteral("--norestore"),
                                QStringLiteral("--nolockcheck"),
                                QStringLiteral("--nologo"),
                                QStringLiteral("--nodefault"),
                                QStringLiteral("--convert-to"),
                                QStringLiteral("pdf"),
                                QStringLiteral("--outdir"),
                                work.filePath(QStringLiteral("job/out")),
                                input};
    const QString output = work.filePath(QStringLiteral("job/out/document.pdf"));
    const QString docx = m_current;
    connect(m_process, &QProcess::errorOccurred, this, [this, docx](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(docx, fmt("Start of {0} failed: {1}", m_program, m_process->errorString()));
            finishCurrent(true);
        }
    });
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, docx, output, stamp](int code, QProcess::ExitStatus status) {
                const QString target = pdfCachePath(docx);
                if (status != QProcess::NormalExit || code != 0 || !QFileInfo(output).isFile()) {
                    const QString errors =
                        QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
                    fail(docx, fmt("Conversion of {0} to PDF failed (exit {1}): {2}", docx,
                                   QString::number(code), errors));
                } else if (!storeCopy(output, target, stamp)) {
                    fail(docx, fmt("PDF of {0} cannot be written to {1}", docx, target));
                } else {
                    succeed(docx, target);
                }
                finishCurrent(true);
            });
    QTimer::singleShot(m_timeoutMs, m_process, [process = m_process] { process->kill(); });
    m_process->start(m_program, arguments);
}

void PdfConverter::finishCurrent(bool started) {
    if (started && m_process != nullptr) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
        if (m_work) {
            QDir(m_work->path() + QStringLiteral("/job")).removeRecursively();
        }
    }
    m_current.clear();
    // The next document after this event, so that a caller's handler never runs inside request().
    QMetaObject::invokeMethod(this, &PdfConverter::startNext, Qt::QueuedConnection);
}

} // namespace tavlin
