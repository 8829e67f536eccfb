#include "recordslocation.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tamrisk {
namespace {

// What a URL names, as the connection is given it; passwords and settings Qt
// would change are refused.
TEST(RecordsLocation, AUrlNamesItsServerDatabaseLoginAndSettings) {
    const struct {
        const char* location;
        bool taken;
        const char* host;
        int port;
        const char* database;
        const char* user;
        const char* lastOption;  // the last libpq setting, or the reason refused
    } cases[] = {
        {"/var/lib/tamrisk/records.sqlite", true, "", -1, "", "", ""},
        {"postgresql://ivana@db.line:6432/records", true, "db.line", 6432, "records", "ivana",
         "options='-c statement_timeout=60000'"},
        {"postgres://[fe80::1]/line%20one", true, "fe80::1", -1, "line one", "", "options='-c statement_timeout=60000'"},
        {"postgresql://st7@/records?host=/run/post%20gres&port=5433&sslrootcert=/etc/it's%5Cca.pem", true,
         "/run/post gres", 5433, "records", "st7", "sslrootcert='/etc/it\\'s\\\\ca.pem'"},
        {"postgresql://ivana:secret@db.line/records", false, "", -1, "", "", "~/.pgpass or PGPASSWORD"},
        {"postgresql://db.line/records?password=secret", false, "", -1, "", "", "~/.pgpass or PGPASSWORD"},
        {"postgresql://db.line/records?port=fifty", false, "", -1, "", "", "the port is not a number: fifty"},
        {"postgresql://db.line/records?options=a%3Bb", false, "", -1, "", "", "cannot be taken: options=a%3Bb"},
        {"postgresql://db.line", false, "", -1, "", "", "not a PostgreSQL URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        QString reason;
        const std::optional<DatabaseTarget> target = ParseLocation(QString::fromUtf8(c.location), reason);
        ASSERT_EQ(target.has_value(), c.taken);
        if (!c.taken) {
            EXPECT_TRUE(reason.contains(QString::fromUtf8(c.lastOption))) << reason.toStdString();
            continue;
        }
        EXPECT_EQ(target->postgresql, IsPostgresqlLocation(QString::fromUtf8(c.location)));
        EXPECT_EQ(target->file, target->postgresql ? QString() : QString::fromUtf8(c.location));
        EXPECT_EQ(target->host, QString::fromUtf8(c.host));
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(target->database, QString::fromUtf8(c.database));
        EXPECT_EQ(target->user, QString::fromUtf8(c.user));
        EXPECT_EQ(target->options.isEmpty() ? QString() : target->options.last(), QString::fromUtf8(c.lastOption));
    }
}

TEST(RecordsLocation, APasswordIsNeverShown) {
    const struct {
        const char* location;
        const char* shown;
    } cases[] = {
        {"postgresql://ivana:secret@db.line/records", "postgresql://ivana:***@db.line/records"},
        {"postgres://db.line/records?sslmode=require&password=secret&port=1",
         "postgres://db.line/records?sslmode=require&password=***&port=1"},
        {"/home/ivana:secret@records.sqlite", "/home/ivana:secret@records.sqlite"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownLocation(QString::fromUtf8(c.location)), QString::fromUtf8(c.shown));
}

// A file is written where it is; a line's records first to this computer's
// file, claims going to the line; a URL that cannot be taken is told once.
TEST(RecordsLocation, WhereRecordsGoIsDecidedFromTheLocationChosen) {
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("local.sqlite"));
    ASSERT_EQ(setenv("TAMRISK_LOCAL_RECORDS", local.toLocal8Bit().constData(), 1), 0);
    const StoreResult<std::optional<RecordsRoute>> off = RouteRecords(QString());
    ASSERT_TRUE(off);
    EXPECT_FALSE(*off);

    const std::optional<RecordsRoute> file = *RouteRecords(QStringLiteral("/tmp/r.sqlite"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->local, QStringLiteral("/tmp/r.sqlite"));
    EXPECT_TRUE(file->line.isEmpty());
    EXPECT_EQ(file->Claims(), QStringLiteral("/tmp/r.sqlite"));

    const QString url = QStringLiteral("postgresql://st7@db.line/records");
    const std::optional<RecordsRoute> line = *RouteRecords(url);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->local, local);
    EXPECT_EQ(line->line, url);
    EXPECT_EQ(line->Claims(), url);

    const StoreResult<std::optional<RecordsRoute>> refused = RouteRecords(QStringLiteral("postgresql://st7:pw@db.line/records"));
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), QStringLiteral("postgresql://st7:***@db.line/records: a password is not taken from the URL: put it"
                                    " in ~/.pgpass or PGPASSWORD"));
    unsetenv("TAMRISK_LOCAL_RECORDS");
}

}  // namespace
}  // namespace tamrisk
