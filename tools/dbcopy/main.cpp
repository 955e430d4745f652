// tavlin-dbcopy [--merge] [--config FILE | --service NAME] SOURCE_DIR
// Copies info.sqlite and ./reports of SOURCE_DIR into the server named by the [Database]
// section of FILE (default: config.ini of the working directory) or by the libpq service NAME.
// Exit status: 0 copied and verified, 1 refused or failed, 2 wrong arguments.
#include "base/text.h"
#include "config/database.h"
#include "config/ini.h"
#include "store/dbcopy.h"
#include "store/mysqlite.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <optional>

using namespace tavlin;

namespace {

const char kUsage[] = "usage: tavlin-dbcopy [--merge] [--config FILE | --service NAME] SOURCE_DIR\n"
                      "Copies SOURCE_DIR/info.sqlite and SOURCE_DIR/reports into the PostgreSQL server\n"
                      "named by the [Database] section of FILE (default ./config.ini) or by the libpq\n"
                      "service NAME. Running it again copies nothing twice. A server that already\n"
                      "holds other records is refused unless --merge is given.\n";

void say(const QString& text) {
    std::fprintf(stdout, "%s\n", qPrintable(text));
}

void complain(const QString& text) {
    std::fprintf(stderr, "tavlin-dbcopy: %s\n", qPrintable(text));
}

// A non-empty service takes precedence over config in serverOf, so the config.ini default matters
// only when no service was given. An empty source means that none was named, which parse refuses.
struct Arguments {
    bool merge = false;
    QString config = QStringLiteral("config.ini");
    QString service;
    QString source;
};

// Goes through the arguments once, skipping the program name, and returns nothing as soon as one
// doesn't fit. An option that needs a value but stands last fails the test for a following
// argument and, as it starts with "--", ends in the final branch together with unknown options. A
// second directory ends there too, because source is already filled.
std::optional<Arguments> parse(const QStringList& args) {
    Arguments out;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--merge")) {
            out.merge = true;
        } else if ((arg == QLatin1String("--config") || arg == QLatin1String("--service")) &&
                   i + 1 < args.size()) {
            (arg == QLatin1String("--config") ? out.config : out.service) = args[++i];
        } else if (!arg.startsWith(QLatin1String("--")) && out.source.isEmpty()) {
            out.source = arg;
        } else {
            return std::nullopt;
        }
    }
    if (out.source.isEmpty()) {
        return std::nullopt;
    }
    return out;
}

// Each path that returns nothing has already printed its reason, so main only has to exit. With a
// service name the config file isn't opened at all, and a missing config.ini does no harm.
std::optional<DatabaseConfig> serverOf(const Arguments& args) {
    if (!args.service.isEmpty()) {
        DatabaseConfig config;
        config.driver = DatabaseConfig::Driver::Postgresql;
        config.service = args.service;
        return config;
    }
    QFile file(args.config);
    if (!file.open(QIODevice::ReadOnly)) {
        complain(fmt("cannot read {0}: {1}", args.config, file.errorString()));
        return std::nullopt;
    }
    QString error;
    const std::optional<IniFile> ini = IniFile::parse(file.readAll(), &error);
    // The second parser runs only if the first succeeded, so error still holds the message of the
    // stage that failed.
    const std::optional<DatabaseConfig> config = ini ? databaseConfigFrom(*ini, &error) : std::nullopt;
    if (!config) {
        complain(fmt("{0}: {1}", args.config, error));
        return std::nullopt;
    }
    // A valid config may name another driver; it is refused here, before a store is opened,
    // because the target has to be a server.
    if (config->driver != DatabaseConfig::Driver::Postgresql) {
        complain(fmt("{0} names no server ([Database] Driver = postgresql)", args.config));
        return std::nullopt;
    }
    return config;
}

// With 12 in the source, 10 copied and 2 already there, this gives "patients: 12 in the file, 10
// copied, 2 already on the server".
QString countLine(const char* what, const CopyCount& count) {
    return fmt("{0}: {1} in the file, {2} copied, {3} already on the server", QString::fromLatin1(what),
               QString::number(count.inSource), QString::number(count.copied),
               QString::number(count.alreadyThere));
}

} // namespace

int main(int argc, char** argv) {
    // The application object has to exist before QCoreApplication::arguments() is called below.
    QCoreApplication app(argc, argv);
    const std::optional<Arguments> args = parse(QCoreApplication::arguments());
    if (!args) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::optional<DatabaseConfig> server = serverOf(*args);
    if (!server) {
        return 1;
    }
    // No initial password: the accounts come from the file, the server gets no account of its own.
    const StoreOpen opened = openStore(*server, [] { return std::optional<QString>(); });
    if (!opened.ok) {
        complain(opened.error);
        return 1;
    }
    // The store must be open by now: this call passes only the directory and the merge flag, while
    // the server's settings went to openStore.
    const CopyOutcome outcome = copyToServer({args->source, args->merge});
    // The counts, notes and missing documents are printed before outcome.ok is looked at, so a
    // failed copy also shows how far it got.
    say(countLine("patients", outcome.patients));
    say(countLine("reports", outcome.reports));
    say(countLine("accounts", outcome.accounts));
    say(countLine("documents", outcome.documents));
    say(countLine("scores", outcome.scores));
    say(countLine("recordings", outcome.recordings));
    for (const QString& note : outcome.notes) {
        say(note);
    }
    for (const QString& path : outcome.missingDocuments) {
        complain(fmt("document missing in the source: {0}", path));
    }
    if (!outcome.ok) {
        complain(outcome.error);
        return 1;
    }
    // Missing documents don't clear outcome.ok, so they are tested separately; otherwise an
    // incomplete copy would reach the success message and exit with 0.
    if (!outcome.missingDocuments.isEmpty()) {
        complain(fmt("{0} documents were missing; everything else is copied and verified",
                     QString::number(outcome.missingDocuments.size())));
        return 1;
    }
    say(QStringLiteral("Copied and verified."));
    return 0;
}
