#include "recordstore.h"

#include "recordtesting.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamrisk {
namespace {

using testing::Backend;
using testing::BackendName;
using testing::BackendStoreTest;
using testing::BackendTest;
using testing::ReadFileBytes;
using testing::RunSql;
using testing::TestDatabase;
using testing::TestHeader;
using namespace std::chrono_literals;

const auto StoreBackends = ::testing::Values(Backend::Sqlite, Backend::Postgresql);

// What another program could see of a database: every file of its folder, byte
// for byte; on PostgreSQL every relation of the schema.
std::string Snapshot(const TestDatabase& database) {
    if (database.IsPostgresql()) {
        return RunSql(database.Location(), {QStringLiteral("SELECT relname || ' ' || relkind::text FROM pg_class c JOIN"
                                                           " pg_namespace n ON n.oid = c.relnamespace"
                                                           " WHERE n.nspname = 'public' ORDER BY 1")});
    }
    std::string seen;
    const QDir folder(database.Folder());
    for (const QString& name : folder.entryList(QDir::Files))
        seen += name.toStdString() + ":" + ReadFileBytes(folder.filePath(name)).toStdString() + "\n";
    return seen;
}

TEST(RecordStoreOpen, MakesFolderAndWalDatabaseOnFirstUseAndKeepsItsRecords) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data/tamrisk/records.sqlite"));
    {
        RecordStore store;
        ASSERT_TRUE(StoreOk(store.Open(path)));
        EXPECT_EQ(store.SchemaVersion(), RecordStore::CurrentSchemaVersion);
        ASSERT_TRUE(StoreOk(store.Begin(TestHeader("0f1e2d3c-0000-4000-8000-000000000001"))));
    }
    const QByteArray header = ReadFileBytes(path);
    ASSERT_GE(header.size(), 20);
    EXPECT_EQ(header.left(16), QByteArray("SQLite format 3", 16));
    EXPECT_EQ(header[18], 2) << "write version: WAL";
    EXPECT_EQ(header[19], 2) << "read version: WAL";

    RecordStore again;
    ASSERT_TRUE(StoreOk(again.Open(path)));
    EXPECT_EQ(again.SchemaVersion(), RecordStore::CurrentSchemaVersion);
    EXPECT_EQ(ValueOf(again.List({})).size(), 1u);
}

using RecordStoreOpenOn = BackendTest;

// Databases that are not this program's records: refused with the reason, and
// left as they were; the refusal is also every later operation's answer.
TEST_P(RecordStoreOpenOn, RefusesDatabasesThatAreNotItsRecordsWithoutTouchingThem) {
    struct Case {
        const char* name;
        std::function<void(const QString& location)> make;
        const char* reason;
        bool fileOnly = false;
    };
    const std::vector<Case> cases = {
        {"garbage",
         [](const QString& path) {
             QByteArray bytes;
             for (int i = 0; i < 8192; ++i)
                 bytes.append(static_cast<char>((i * 131 + 7) % 256));
             ASSERT_TRUE(testing::WriteFileBytes(path, bytes));
         },
         "file is not a database", true},
        {"another program's database",
         [](const QString& path) {
             RunSql(path, {QStringLiteral("CREATE TABLE invoices (number INTEGER)"),
                           QStringLiteral("CREATE VIEW big_invoices AS SELECT * FROM invoices WHERE number > 9"),
                           QStringLiteral("INSERT INTO invoices VALUES (42)")});
         },
         "not a records database"},
        {"records of a newer schema",
         [](const QString& path) {
             {
                 RecordStore store;
                 ASSERT_TRUE(StoreOk(store.Open(path)));
             }
             RunSql(path, {QStringLiteral("UPDATE schema_version SET version = 99")});
         },
         "schema version 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase database(GetParam());
        if (c.fileOnly && database.IsPostgresql())
            continue;
        const QString path = database.Location();
        c.make(path);
        const std::string before = Snapshot(database);

        RecordStore store;
        QString error;
        error = FailureText(store.Open(path));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.startsWith(path + QStringLiteral(": "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        const StoreResult<void> later = store.Begin(TestHeader("0f1e2d3c-0000-4000-8000-000000000001"));
        EXPECT_FALSE(later);
        EXPECT_EQ(FailureText(later), error);
        EXPECT_EQ(Snapshot(database), before);
    }
}

// Locations refused before any connection is tried, and a server that is not
// there: one line that says why; a password never shows in the message.
TEST(RecordStoreOpen, RefusesPostgresqlUrlsItCannotTake) {
    const struct {
        const char* location;
        const char* reason;
    } cases[] = {
        {"postgresql://ivana:secret@db.line/records", "~/.pgpass or PGPASSWORD"},
        {"postgresql://ivana@db.line/records?sslmode=require&password=secret", "~/.pgpass or PGPASSWORD"},
        {"postgresql://ivana@db.line", "not a PostgreSQL URL"},
        {"postgres://db.line:5432/records/more", "not a PostgreSQL URL"},
        {"postgresql://db.line/records?port=fifty", "the port is not a number"},
        {"postgresql://db.line/records?options=-c%20x%3Dy%3B", "cannot be taken"},
        {"postgresql://ivana@/records?host=/nonexistent", "/nonexistent/.s.PGSQL.5432\" failed: No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        RecordStore store;
        QString error;
        error = FailureText(store.Open(QString::fromLatin1(c.location)));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("secret"))) << error.toStdString();
        EXPECT_FALSE(error.contains(u'\n')) << error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreOpenOn, StoreBackends, BackendName);

// A records file of the first schema, as the first program that kept records
// left it, is upgraded in place and keeps its records and their lines in order;
// its log lines name no script line.
// A new records file takes large pages (fewer writes for a busy run); a file
// made before keeps the size it has.
TEST(RecordStorePages, ANewFileTakesLargePagesAndAnOlderOneKeepsItsOwn) {
    QTemporaryDir dir;
    const QString made = dir.filePath("new.sqlite"), older = dir.filePath("older.sqlite");
    RunSql(older, {QStringLiteral("PRAGMA page_size=4096"),
                   QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
                   QStringLiteral("INSERT INTO schema_version VALUES (1)")});
    for (const auto& [path, pageSize] : {std::pair(made, "16384\n"), std::pair(older, "4096\n")}) {
        {
            RecordStore store;
            const StoreResult<void> opened = store.Open(path);
            ASSERT_TRUE(opened || path == older) << FailureText(opened).toStdString();
        }
        EXPECT_EQ(RunSql(path, {QStringLiteral("PRAGMA page_size")}), pageSize) << path.toStdString();
    }
}

TEST_P(RecordStoreOpenOn, UpgradesARecordsDatabaseOfTheFirstSchema) {
    const QString path = Location();
    RunSql(path,
           {QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
            QStringLiteral("INSERT INTO schema_version VALUES (1)"),
            QStringLiteral("CREATE TABLE records (id TEXT PRIMARY KEY, kind TEXT NOT NULL, station TEXT NOT NULL,"
                           " operator_name TEXT NOT NULL, program_version TEXT NOT NULL, port TEXT NOT NULL,"
                           " speed INTEGER NOT NULL, started_ms BIGINT NOT NULL, duration_ms BIGINT NOT NULL,"
                           " outcome TEXT, reason TEXT NOT NULL, unit TEXT NOT NULL, script TEXT NOT NULL,"
                           " script_sha256 TEXT NOT NULL, line_range TEXT NOT NULL, exit_code INTEGER,"
                           " writer_host TEXT NOT NULL, writer_pid INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE record_log (record_id TEXT NOT NULL REFERENCES records (id), seq INTEGER NOT"
                           " NULL, t_ms BIGINT NOT NULL, colour TEXT NOT NULL, line_text TEXT NOT NULL,"
                           " PRIMARY KEY (record_id, seq))"),
            QStringLiteral("CREATE TABLE record_serials (record_id TEXT NOT NULL REFERENCES records (id), seq INTEGER"
                           " NOT NULL, space TEXT NOT NULL, data TEXT NOT NULL, script_line INTEGER NOT NULL,"
                           " result TEXT NOT NULL, PRIMARY KEY (record_id, seq))"),
            QStringLiteral("CREATE TABLE record_images (record_id TEXT NOT NULL REFERENCES records (id), seq INTEGER"
                           " NOT NULL, kind TEXT NOT NULL, length BIGINT NOT NULL, sha256 TEXT NOT NULL,"
                           " file TEXT NOT NULL, PRIMARY KEY (record_id, seq))"),
            QStringLiteral("INSERT INTO records VALUES ('0f1e2d3c-0000-4000-8000-000000000001', 'run', 'line-3', 'ivana',"
                           " '0.1', 'SIM0', 115200, 1700000000000, 900, 'pass', '', 'DT000100', 'a.inp', '', '',"
                           " 0, 'elsewhere', 1)"),
            QStringLiteral("INSERT INTO records SELECT '0f1e2d3c-0000-4000-8000-000000000002', kind, station,"
                           " operator_name, program_version, port, speed, started_ms, duration_ms, outcome, reason,"
                           " 'DT000101', script, script_sha256, line_range, exit_code, writer_host, writer_pid"
                           " FROM records"),
            QStringLiteral("INSERT INTO record_log VALUES ('0f1e2d3c-0000-4000-8000-000000000002', 0, 1, 'red',"
                           " 'other'), ('0f1e2d3c-0000-4000-8000-000000000001', 0, 5, 'blue', '-> 48,\"\"'),"
                           " ('0f1e2d3c-0000-4000-8000-000000000002', 1, 2, 'black', 'a\\b')")});
    const std::string id = "0f1e2d3c-0000-4000-8000-000000000001";
    RecordStore store;
    ASSERT_TRUE(StoreOk(store.Open(path)));
    EXPECT_EQ(store.SchemaVersion(), RecordStore::CurrentSchemaVersion);
    const std::vector<RecordLogLine> more = {{7, ResultColour::Green, "<- ok", 4}};
    ASSERT_TRUE(StoreOk(store.AppendLog(id, more)));
    const StoreResult<Record> record = store.Load(id);
    ASSERT_TRUE(StoreOk(record));
    EXPECT_EQ(record->header.unit, "DT000100");
    EXPECT_EQ(record->header.outcome, RecordOutcome::Pass);
    const std::vector<RecordLogLine> log = {{5, ResultColour::Blue, "-> 48,\"\"", 0}, more[0]};
    EXPECT_TRUE(record->log == log);
    const StoreResult<Record> other = store.Load("0f1e2d3c-0000-4000-8000-000000000002");
    ASSERT_TRUE(StoreOk(other));
    EXPECT_TRUE(other->log ==
                (std::vector<RecordLogLine>{{1, ResultColour::Red, "other", 0}, {2, ResultColour::Black, "a\\b", 0}}));
    EXPECT_TRUE(record->checks.empty());
}

// Steps kept a row a step (the eighth schema) become chunks, each record's in
// order, and read back as they were written.
TEST_P(RecordStoreOpenOn, UpgradesStepRowsToChunks) {
    const QString path = Location();
    RecordHeader header;
    header.id = "0f1e2d3c-0000-4000-8000-000000000003";
    header.kind = "run";
    {
        RecordStore store;
        ASSERT_TRUE(StoreOk(store.Open(path)));
        ASSERT_TRUE(StoreOk(store.Begin(header)));
    }
    std::vector<QString> eighth = {
        // What the later versions added goes first: progress through releases,
        // releases and the audit trail, people, the line's process, the checks.
        QStringLiteral("DROP TABLE release_progress"),
        QStringLiteral("DROP TABLE script_releases"),
        QStringLiteral("DROP TABLE audit_trail"),
        QStringLiteral("DROP TABLE audit_head"),
        QStringLiteral("ALTER TABLE records DROP COLUMN operator_id"),
        QStringLiteral("ALTER TABLE records DROP COLUMN computer_login"),
        QStringLiteral("ALTER TABLE records DROP COLUMN release_number"),
        QStringLiteral("ALTER TABLE records DROP COLUMN engineering"),
        QStringLiteral("DROP TABLE operators"),
        QStringLiteral("DROP TABLE routes"),
        QStringLiteral("DROP TABLE route_changes"),
        QStringLiteral("DROP TABLE units_in_test"),
        QStringLiteral("DROP TABLE unit_holds"),
        QStringLiteral("DROP TABLE ended_runs"),
        QStringLiteral("ALTER TABLE records DROP COLUMN operation"),
        QStringLiteral("ALTER TABLE records DROP COLUMN product"),
        QStringLiteral("DROP TABLE record_checks"),
        QStringLiteral("DROP TABLE record_step_chunks"),
        QStringLiteral("CREATE TABLE record_steps (record_id TEXT NOT NULL REFERENCES records (id), seq INTEGER NOT"
                       " NULL, script_line INTEGER, command INTEGER NOT NULL, data BYTEA NOT NULL, status TEXT,"
                       " answer BYTEA NOT NULL, result TEXT NOT NULL, attempts INTEGER NOT NULL, t_ms BIGINT NOT NULL,"
                       " duration_ms BIGINT NOT NULL, transactions INTEGER NOT NULL, failures INTEGER NOT NULL,"
                       " PRIMARY KEY (record_id, seq))"),
        QStringLiteral("UPDATE schema_version SET version = 8")};
    std::vector<RecordStep> steps;
    // More than a chunk holds, inserted out of their order.
    for (int seq = 249; seq >= 0; --seq) {
        const bool answered = seq % 100 != 7;
        eighth.push_back(QStringLiteral("INSERT INTO record_steps VALUES ('%1', %2, %3, 121, '0000,%2', %4, 'A%2',"
                                     " '%5', %6, %2, 3, 1, %7)")
                          .arg(QString::fromStdString(header.id))
                          .arg(seq)
                          .arg(seq % 2 ? QStringLiteral("NULL") : QString::number(seq + 1))
                          .arg(answered ? QStringLiteral("'00,00,00,00,00,3A'") : QStringLiteral("NULL"))
                          .arg(answered ? QStringLiteral("answered") : QStringLiteral("no-answer"))
                          .arg(answered ? 1 : 3)
                          .arg(answered ? 0 : 1));
    }
    for (int seq = 0; seq < 250; ++seq) {
        const bool answered = seq % 100 != 7;
        steps.push_back({seq % 2 ? std::nullopt : std::optional(seq + 1), 121, "0000," + std::to_string(seq),
                         answered ? std::optional(StatusBytesArray{0, 0, 0, 0, 0, 0x3a}) : std::nullopt,
                         "A" + std::to_string(seq), answered ? StepResult::Answered : StepResult::NoAnswer,
                         answered ? 1 : 3, seq, 3, 1, answered ? 0 : 1});
    }
    RunSql(path, eighth);
    RecordStore store;
    ASSERT_TRUE(StoreOk(store.Open(path)));
    EXPECT_EQ(store.SchemaVersion(), RecordStore::CurrentSchemaVersion);
    const StoreResult<Record> record = store.Load(header.id);
    ASSERT_TRUE(StoreOk(record));
    EXPECT_TRUE(record->steps == steps);
    EXPECT_EQ(RunSql(path, {QStringLiteral("SELECT COUNT(*) FROM record_step_chunks")}), "2\n");
}

// Several programs at once, each with its own connection, opening a file that
// does not exist yet and writing records and batches into it: nothing is lost.
using RecordStoreConcurrency = BackendTest;

TEST_P(RecordStoreConcurrency, WritersAtOnceLoseNoRecordAndNoLine) {
    constexpr int Writers = 4, RecordsEach = 8, Batches = 5, LinesPerBatch = 4;
    const QString path = Location();
    // Writer processes, as several programs on one computer; they start
    // together once every one is forked (a pipe closed by the parent).
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < Writers; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child != 0) {
            writers.push_back(child);
            continue;
        }
        ::close(gate[1]);
        char byte = 0;
        while (::read(gate[0], &byte, 1) > 0) {
        }
        RecordStore store;
        StoreResult<void> written = store.Open(path);
        for (int r = 0; written && r < RecordsEach; ++r) {
            RecordHeader header = TestHeader("", "run", 1000 + r);
            header.id = std::to_string(w) + "-" + std::to_string(r);
            written = store.Begin(header);
            for (int b = 0; written && b < Batches; ++b) {
                std::vector<RecordLogLine> lines;
                for (int l = 0; l < LinesPerBatch; ++l)
                    lines.push_back({b * 10 + l, ResultColour::Blue, std::to_string(b * LinesPerBatch + l)});
                const RecordSerial serial{"91,DT######", "DT" + std::to_string(b), 3, SerialResult::Answered};
                written = store.AppendLog(header.id, lines);
                if (written)
                    written = store.AddSerials(header.id, {&serial, 1});
            }
            header.outcome = RecordOutcome::Pass;
            if (written)
                written = store.Finish(header);
        }
        if (!written)
            std::fprintf(stderr, "writer %d: %s\n", w, written.error().Text().toStdString().c_str());
        _exit(written ? 0 : 1);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    RecordStore reader;
    ASSERT_TRUE(StoreOk(reader.Open(path)));
    const std::vector<RecordHeader> all = ValueOf(reader.List({.limit = 0}));
    ASSERT_EQ(all.size(), static_cast<std::size_t>(Writers * RecordsEach));
    for (const RecordHeader& header : all) {
        const StoreResult<Record> record = reader.Load(header.id);
        ASSERT_TRUE(StoreOk(record));
        EXPECT_EQ(record->header.outcome, RecordOutcome::Pass);
        ASSERT_EQ(record->log.size(), static_cast<std::size_t>(Batches * LinesPerBatch)) << header.id;
        for (std::size_t i = 0; i < record->log.size(); ++i)
            EXPECT_EQ(record->log[i].text, std::to_string(i)) << header.id;
        EXPECT_EQ(record->serials.size(), static_cast<std::size_t>(Batches)) << header.id;
    }
}

// Programs that start at once on a database no program has used yet: every one
// opens it, and the schema is made once.
TEST_P(RecordStoreConcurrency, FirstConnectionsAtOnceMakeTheSchemaOnce) {
    constexpr int Rounds = 5, Openers = 4;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        TestDatabase database(GetParam());
        std::latch start(Openers);
        std::vector<QString> errors(Openers);
        std::vector<int> versions(Openers, -1);
        // QThreads: Qt's data for each thread goes with it, not at the thread's exit.
        std::vector<std::unique_ptr<QThread>> openers;
        for (int i = 0; i < Openers; ++i) {
            openers.emplace_back(QThread::create([&, i] {
                RecordStore store;
                start.arrive_and_wait();
                errors[i] = FailureText(store.Open(database.Location()));
                if (errors[i].isEmpty())
                    versions[i] = store.SchemaVersion();
            }));
            openers.back()->start();
        }
        for (const auto& opener : openers)
            opener->wait();
        for (int i = 0; i < Openers; ++i) {
            EXPECT_EQ(versions[i], RecordStore::CurrentSchemaVersion) << errors[i].toStdString();
        }
        EXPECT_EQ(RunSql(database.Location(), {QStringLiteral("SELECT COUNT(*) || ' ' || MAX(version) FROM schema_version")}),
                  "1 " + std::to_string(RecordStore::CurrentSchemaVersion) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreConcurrency, StoreBackends, BackendName);

using RecordStoreAbandoned = BackendStoreTest;

// A record begun by a process that ended without finishing it (killed, a power
// cut) is aborted at the next start; one still being written is not.
TEST_P(RecordStoreAbandoned, RecordOfAProcessThatIsGoneBecomesAborted) {
    const std::string gone = "dead0000-0000-4000-8000-000000000001";
    const std::string live = "11fe0000-0000-4000-8000-000000000002";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordStore writer;
        const std::vector<RecordLogLine> lines = {{0, ResultColour::Black, "first"}, {740, ResultColour::Red, "last"}};
        const bool written = writer.Open(Location()) && writer.Begin(TestHeader(gone)) && writer.AppendLog(gone, lines);
        _exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(StoreOk(store.Begin(TestHeader(live))));
    EXPECT_EQ(ValueOf(store.MarkAbandoned()), 1);
    EXPECT_EQ(ValueOf(store.MarkAbandoned()), 0);

    const StoreResult<Record> aborted = store.Load(gone);
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->header.outcome, RecordOutcome::Aborted);
    EXPECT_EQ(aborted->header.reason, UnfinishedReason);
    EXPECT_EQ(aborted->header.durationMs, 740);
    EXPECT_EQ(aborted->log.size(), 2u);
    const StoreResult<Record> running = store.Load(live);
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->header.outcome);
}

// A record whose writer is another program still running (a second process,
// not this one) stays in progress, whoever looks; once that program is gone it
// becomes aborted.
TEST_P(RecordStoreAbandoned, RecordOfAnotherProgramStillRunningStaysInProgress) {
    const std::string id = "11fe0000-0000-4000-8000-000000000003";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Runs until the test closes the pipe or kills it.
        close(ready[1]);
        char byte = 0;
        const ssize_t ignored = read(ready[0], &byte, 1);
        _exit(ignored < 0 ? 1 : 0);
    }
    close(ready[0]);
    ASSERT_TRUE(StoreOk(store.Begin(TestHeader(id))));
    RunSql(Location(), {QStringLiteral("UPDATE records SET writer_pid = %1").arg(writer)});

    EXPECT_EQ(ValueOf(store.MarkAbandoned()), 0);
    RecordStore other;
    ASSERT_TRUE(StoreOk(other.Open(Location())));
    EXPECT_EQ(ValueOf(other.MarkAbandoned()), 0);
    StoreResult<Record> record = store.Load(id);
    ASSERT_TRUE(StoreOk(record));
    EXPECT_FALSE(record->header.outcome);

    close(ready[1]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(ValueOf(store.MarkAbandoned()), 1);
    record = store.Load(id);
    ASSERT_TRUE(StoreOk(record));
    EXPECT_EQ(record->header.outcome, RecordOutcome::Aborted);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreAbandoned, StoreBackends, BackendName);

// The test server halted as a hung server would be: its postmaster and every
// process of it stopped (SIGSTOP), its Unix socket still taking connections.
// Always resumed: when the object goes, and at the latest after `limit`, so
// that a statement nothing bounds fails the test instead of hanging it.
class HaltedServer {
public:
    HaltedServer(const QString& folder, std::chrono::milliseconds limit) {
        QFile pidFile(folder + QStringLiteral("/data/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return;
        const pid_t postmaster = pidFile.readLine().trimmed().toInt();
        m_pids.push_back(postmaster);
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (name) state ppid ...: the name may hold spaces, so read after its ')'.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (after.size() > 1 && after[1].toInt() == postmaster)
                m_pids.push_back(entry.toInt());
        }
        for (const pid_t pid : m_pids)
            kill(pid, SIGSTOP);
        m_backstop = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            m_resumed.wait_for(lock, limit, [this] { return m_done; });
            Resume();
        });
    }
    ~HaltedServer() {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_resumed.notify_all();
        if (m_backstop.joinable())
            m_backstop.join();
        Resume();
    }
    bool Halted() const { return !m_pids.empty(); }

private:
    void Resume() {
        for (const pid_t pid : m_pids)
            kill(pid, SIGCONT);
    }

    std::vector<pid_t> m_pids;
    std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_done = false;
    std::thread m_backstop;
};

// A PostgreSQL server over a Unix socket that stops answering mid-connection:
// the statement fails as a lost connection once the answer limit passes, not
// when the server wakes; a new connection works once it answers again.
TEST(RecordStoreUnanswered, AStatementAServerLeavesUnansweredOverAUnixSocketFailsAtTheLimit) {
    TestDatabase database(Backend::Postgresql);
    const char* folder = std::getenv("TAMRISK_TEST_POSTGRESQL_DIR");
    if (!database.SkipReason().empty() || folder == nullptr || *folder == '\0')
        GTEST_SKIP() << "needs the private test server (scripts/test-postgres.sh start sets TAMRISK_TEST_POSTGRESQL_DIR)";
    RecordStore store;
    QString error;
    ASSERT_TRUE(StoreOk(store.Open(database.Location())));
    store.SetAnswerLimit(300ms);
    RecordHeader header = TestHeader("5e1f0000-0000-4000-8000-000000000001");
    {
        const HaltedServer halted(QString::fromLocal8Bit(folder), 10s);
        ASSERT_TRUE(halted.Halted());
        QElapsedTimer elapsed;
        elapsed.start();
        const StoreResult<void> begun = store.Begin(header);
        error = FailureText(begun);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_LT(elapsed.elapsed(), 5000) << "bounded by the answer limit, not by the server waking";
        EXPECT_TRUE(error.contains(QStringLiteral("did not answer"))) << error.toStdString();
        EXPECT_FALSE(begun.error().refused);
    }
    RecordStore again;
    ASSERT_TRUE(StoreOk(again.Open(database.Location())));
    EXPECT_TRUE(StoreOk(again.Begin(header)));
}

class RecordStoreQueries : public BackendStoreTest {
protected:
    // Records a..e, started in that order; e still in progress.
    void SetUp() override {
        BackendStoreTest::SetUp();
        if (IsSkipped())
            return;
        struct Made {
            char letter;
            const char* kind;
            const char* unit;
            std::optional<RecordOutcome> outcome;
            const char* serial;
        };
        const Made made[] = {
            {'a', "run", "PRN-1", RecordOutcome::Pass, "DT000100"},
            {'b', "command", "PRN-2", RecordOutcome::Fail, ""},
            {'c', "run", "PRN-1", RecordOutcome::Aborted, "DT000101"},
            {'d', "journal-read", "", RecordOutcome::Error, ""},
            {'e', "run", "PRN-3", std::nullopt, "DT000101"},
        };
        for (const Made& m : made) {
            RecordHeader header = TestHeader(Id(m.letter), m.kind, 1000 * (m.letter - 'a' + 1));
            header.unit = m.unit;
            ASSERT_TRUE(StoreOk(store.Begin(header)));
            if (*m.serial != '\0') {
                const RecordSerial serial{"91,DT######", m.serial, 4, SerialResult::Answered};
                ASSERT_TRUE(StoreOk(store.AddSerials(header.id, {&serial, 1})));
            }
            header.outcome = m.outcome;
            if (m.outcome) {
                ASSERT_TRUE(StoreOk(store.Finish(header)));
            }
        }
    }
    static std::string Id(char letter) { return std::string(8, letter) + "-0000-4000-8000-000000000000"; }
    std::string Letters(const std::vector<RecordHeader>& headers) {
        std::string letters;
        for (const RecordHeader& header : headers)
            letters += header.id[0];
        return letters;
    }
};

TEST_P(RecordStoreQueries, ListFiltersNewestFirstAndLimits) {
    using Filter = RecordStore::Filter;
    const struct {
        const char* name;
        Filter filter;
        const char* letters;
    } cases[] = {
        {"all", {.limit = 0}, "edcba"},
        {"default limit", {}, "edcba"},
        {"limit", {.limit = 2}, "ed"},
        {"unit", {.unit = "PRN-1"}, "ca"},
        {"serial", {.serial = "DT000101"}, "ec"},
        {"kind", {.kind = "run"}, "eca"},
        {"outcome", {.outcome = RecordOutcome::Fail}, "b"},
        {"since", {.sinceMs = 3000}, "edc"},
        {"unit and outcome", {.unit = "PRN-1", .outcome = RecordOutcome::Pass}, "a"},
        {"nothing matches", {.serial = "DT999999"}, ""},
        {"after a place", {.limit = 0, .after = {{3000, Id('c')}}}, "ba"},
        {"after a place, one as old with a smaller id", {.limit = 0, .after = {{3000, Id('d')}}}, "cba"},
        {"a page after a place", {.kind = "run", .limit = 1, .after = {{5000, Id('e')}}}, "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Letters(ValueOf(store.List(c.filter))), c.letters);
    }
}

TEST_P(RecordStoreQueries, ResolveIdTakesAUniqueStartOfTheId) {
    RecordHeader second = TestHeader("aaaab000-0000-4000-8000-000000000000");
    ASSERT_TRUE(StoreOk(store.Begin(second)));
    const RecordHeader upper = TestHeader("CCCCD000-0000-4000-8000-000000000000");
    ASSERT_TRUE(StoreOk(store.Begin(upper)));
    const struct {
        const char* prefix;
        Resolve resolve;
        std::string id;
    } cases[] = {
        {"b", Resolve::Found, Id('b')},
        {"BBBB", Resolve::Found, Id('b')},
        {"aaaaa", Resolve::Found, Id('a')},
        {"aaaa", Resolve::Ambiguous, ""},
        {"f", Resolve::NotFound, ""},
        {"", Resolve::NotFound, ""},
        {"a%", Resolve::NotFound, ""},
        {"aaaab000-0000-4000-8000-000000000000", Resolve::Found, second.id},
        {"ccccd", Resolve::Found, upper.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const ResolvedId resolved = ValueOf(store.ResolveId(c.prefix));
        EXPECT_EQ(resolved.resolve, c.resolve);
        if (c.resolve == Resolve::Found) {
            EXPECT_EQ(resolved.id, c.id);
        }
    }
}

// Checks are listed across records, newest record first and each record's in
// the order made, by the check's name and result and the record's unit,
// station and start.
TEST_P(RecordStoreQueries, ChecksFilterNewestRecordFirstInTheOrderMade) {
    QString error;
    RecordHeader other = TestHeader(Id('f'), "run", 6000);
    other.station = "line-4";
    other.unit = "PRN-4";
    ASSERT_TRUE(StoreOk(store.Begin(other)));
    const auto made = [](const char* name, CheckResult result) {
        CheckOutcome check;
        check.name = name;
        check.field = "1";
        check.op = CheckOperator::Equal;
        check.expected = "0";
        check.result = result;
        return RecordCheck{check, 0};
    };
    const std::pair<char, std::vector<RecordCheck>> checks[] = {
        {'a', {made("size", CheckResult::Pass), made("used", CheckResult::Fail)}},
        {'c', {made("size", CheckResult::Pass), made("used", CheckResult::Pass)}},
        {'e', {made("used", CheckResult::Error)}},
        {'f', {made("size", CheckResult::Fail)}},
    };
    for (const auto& [letter, list] : checks) {
        RecordBatch batch;
        batch.checks = list;
        ASSERT_TRUE(StoreOk(store.AppendBatch(Id(letter), batch)));
    }
    const struct {
        const char* name;
        CheckFilter filter;
        const char* found;
    } cases[] = {
        {"all", {}, "f:size e:used c:size c:used a:size a:used"},
        {"name", {.name = "used"}, "e:used c:used a:used"},
        {"unit", {.unit = "PRN-1"}, "c:size c:used a:size a:used"},
        {"station", {.station = "line-4"}, "f:size"},
        {"failed", {.result = CheckResult::Fail}, "f:size a:used"},
        {"not read", {.result = CheckResult::Error}, "e:used"},
        {"since", {.sinceMs = 3000}, "f:size e:used c:size c:used"},
        {"until, before it", {.untilMs = 3000}, "a:size a:used"},
        {"since and until", {.sinceMs = 2000, .untilMs = 5000}, "c:size c:used"},
        {"limit", {.limit = 3}, "f:size e:used c:size"},
        {"name and result", {.name = "size", .result = CheckResult::Pass}, "c:size a:size"},
        {"nothing matches", {.name = "none"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string found;
        for (const CheckRow& row : ValueOf(store.Checks(c.filter)))
            found += (found.empty() ? "" : " ") + std::string(1, row.recordId[0]) + ":" + row.made.check.name;
        EXPECT_EQ(found, c.found);
    }
    // Each with its record's unit, station and start.
    const std::vector<CheckRow> newest = ValueOf(store.Checks({.limit = 1}));
    ASSERT_EQ(newest.size(), 1u) << error.toStdString();
    EXPECT_EQ(newest[0].recordId, other.id);
    EXPECT_EQ(newest[0].unit, "PRN-4");
    EXPECT_EQ(newest[0].station, "line-4");
    EXPECT_EQ(newest[0].startedMs, 6000);
    EXPECT_EQ(newest[0].made, checks[3].second[0]);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreQueries, StoreBackends, BackendName);

using RecordStoreLoad = BackendStoreTest;

TEST_P(RecordStoreLoad, ReturnsHeaderLogSerialsImagesStepsAndChecksAsWritten) {
    Record written;
    RecordHeader& header = written.header;
    header = TestHeader("c0ffee00-0000-4000-8000-000000000001", "run", 1'712'345'678'901);
    header.script = "/home/ivana/tests/fiscal day.txt";
    header.scriptSha256 = std::string(64, 'e');
    header.lineRange = "3-9";
    header.unit = "Прн-7";
    QString error;
    ASSERT_TRUE(StoreOk(store.Begin(header)));

    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte.push_back(static_cast<char>(b));
    // More lines than a stored chunk holds.
    for (int c = 0; c < 450; ++c)
        written.log.push_back({c * 7, static_cast<ResultColour>(c % 6), "line " + std::to_string(c), c + 10});
    const std::vector<RecordLogLine> second = {{900, ResultColour::Red, "\xcf\xf0\xe8\xed\xf2\xe5\xf0 \xed\xe5"},
                                               {901, ResultColour::Black, everyByte},
                                               {902, ResultColour::Black, ""}};
    written.serials = {{"91,DT######", "DT000100", 12, SerialResult::Answered},
                       {"91,DT######", "DT000101", 12, SerialResult::Refused},
                       {"92,\xb9##", "\xb9" "07", 14, SerialResult::Unknown}};
    written.images = {{"fiscal-memory", 65536, std::string(64, 'a'), "/tmp/fm.bin"}};
    // Steps keep the wire's bytes, a NUL too, and say when no status came.
    const std::string withNul("\x00\xff\x98\xb9" "DT", 6);
    written.steps = {
        {12, 91, "DT000100", StatusBytesArray{0x21, 0, 0, 0, 0, 0x3a}, "\xcf\xf0", StepResult::Refused, 1, 40, 25},
        {std::nullopt, 97, withNul, std::nullopt, "", StepResult::NoAnswer, 2, 900, 4600},
        {std::nullopt, 48, "", std::nullopt, "", StepResult::NotSent, 0, 5000, 0},
        {std::nullopt, 99, "\x01\x00", StatusBytesArray{}, everyByte, StepResult::Answered, 1, 5100, 12000, 2048, 3}};
    // More steps than a stored chunk holds, each answer holding the bytes the
    // chunk's text escapes (backslash, tab, CR, LF).
    for (int c = 0; c < 450; ++c)
        written.steps.push_back({c, 121, "0000,64", StatusBytesArray{0, 0, 0, 0, 0, 0x3a}, "a\\b\tc\r\n" + std::to_string(c),
                                 StepResult::Answered, 1, 6000 + c, 1});
    // Added in batches of 2 and the rest, as a recorder hands them over.
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>(0, 2), {2, written.steps.size()}}) {
        RecordBatch steps;
        for (std::size_t i = from; i < to; ++i)
            AddStep(steps.steps, written.steps[i]);
        ASSERT_TRUE(StoreOk(store.AppendBatch(header.id, steps)));
    }
    // Checks keep what they asked and found, NULL where a check has none; the
    // numbers whole, fractional and negative; texts in any script.
    const auto check = [](std::string name, std::string op, std::optional<std::string> expected,
                          std::optional<double> low, std::optional<double> high, std::string units,
                          std::optional<std::string> value, CheckResult result) {
        return CheckOutcome{std::move(name), 12, "hex:2", CheckOperatorFromText(op), std::move(expected), low,
                            high, std::move(units), std::move(value), result, "why it ended so"};
    };
    written.checks = {
        {check("журнал", "in", std::nullopt, -0.5, 2097152, "bytes", "2097000", CheckResult::Pass), 1},
        {check("line 9", "~", "^ZORMIK FP-3{1}$", std::nullopt, std::nullopt, "", std::nullopt, CheckResult::Fail),
         std::nullopt},
        {check("x", "<=", std::nullopt, std::nullopt, 1e-7, "V", "", CheckResult::Fail), 3},
        {check("line 10", "", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, CheckResult::Error), 454}};
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>(0, 1), {1, written.checks.size()}}) {
        RecordBatch checks;
        checks.checks.assign(written.checks.begin() + static_cast<std::ptrdiff_t>(from),
                             written.checks.begin() + static_cast<std::ptrdiff_t>(to));
        ASSERT_TRUE(StoreOk(store.AppendBatch(header.id, checks)));
    }
    ASSERT_TRUE(StoreOk(store.AppendLog(header.id, written.log)));
    ASSERT_TRUE(StoreOk(store.AddSerials(header.id, written.serials)));
    ASSERT_TRUE(StoreOk(store.AppendLog(header.id, second)));
    ASSERT_TRUE(StoreOk(store.AddImage(header.id, written.images[0])));
    written.log.insert(written.log.end(), second.begin(), second.end());
    header.outcome = RecordOutcome::Fail;
    header.reason = "red line";
    header.durationMs = 1234;
    header.exitCode = 1;
    ASSERT_TRUE(StoreOk(store.Finish(header)));

    const StoreResult<Record> record = store.Load(header.id);
    ASSERT_TRUE(StoreOk(record));
    EXPECT_TRUE(*record == written);
    EXPECT_TRUE(record->header == header);
    EXPECT_TRUE(record->log == written.log);
    EXPECT_TRUE(record->steps == written.steps);
    EXPECT_TRUE(record->checks == written.checks);

    error = FailureText(store.Load("00000000-0000-4000-8000-000000000000"));

    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("no record"))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreLoad, StoreBackends, BackendName);

using RecordStoreClaims = BackendStoreTest;

// A number is claimed once for the whole database, whichever connection asks;
// only the record that holds a claim can give it up, and then it is free again.
TEST_P(RecordStoreClaims, ANumberIsClaimedOnceUntilItsHolderGivesItUp) {
    RecordStore other;
    QString error;
    ASSERT_TRUE(StoreOk(other.Open(Location())));
    using C = RecordStore::ClaimResult;
    const struct {
        bool release;     // else a claim
        RecordStore* by;  // the connection
        std::string space, data, record;
        C expected;  // of a claim
    } steps[] = {
        {false, &store, "91,DT######", "DT000100", "a", C::Claimed},
        {false, &other, "91,DT######", "DT000100", "b", C::Taken},
        {false, &store, "91,DT######", "DT000100", "a", C::Taken},
        {false, &other, "92,DT######", "DT000100", "b", C::Claimed},
        {true, &other, "91,DT######", "DT000100", "b", {}},
        {false, &other, "91,DT######", "DT000100", "b", C::Taken},
        {true, &store, "91,DT######", "DT000100", "a", {}},
        {false, &other, "91,DT######", "DT000100", "b", C::Claimed},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const auto& step = steps[i];
        if (step.release) {
            EXPECT_TRUE(StoreOk(step.by->Release(step.space, step.data, step.record)));
            continue;
        }
        EXPECT_EQ(ValueOf(step.by->Claim({step.space, step.data, step.record, "line-3", "unit", 1})), step.expected);
    }
    RecordStore closed;
    const StoreResult<C> notClaimed = closed.Claim({"91,#", "1", "a", "", "", 1});
    EXPECT_FALSE(notClaimed);
    EXPECT_FALSE(notClaimed.error().OutOfReach());
    EXPECT_FALSE(FailureText(notClaimed).isEmpty());
}

// A claim tried again after its answer was lost finds its own record's claim
// and has it; another record's claim stays Taken, and so does its own without
// the retry (a number its record sent before is not sent again).
TEST_P(RecordStoreClaims, AClaimTriedAgainFindsItsOwn) {
    using C = RecordStore::ClaimResult;
    ASSERT_EQ(ValueOf(store.Claim({"91,DT######", "DT000100", "a", "line-3", "unit", 1})), C::Claimed);
    const struct {
        const char* record;
        bool again;
        C expected;
    } cases[] = {{"a", true, C::Claimed}, {"b", true, C::Taken}, {"a", false, C::Taken}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.record) + (c.again ? " again" : ""));
        EXPECT_EQ(ValueOf(store.Claim({"91,DT######", "DT000100", c.record, "line-3", "unit", 2}, c.again)), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreClaims, StoreBackends, BackendName);

}  // namespace
}  // namespace tamrisk
