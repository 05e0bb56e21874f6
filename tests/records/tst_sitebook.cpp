// The site book on a real SQLite database: where it refuses to write, what
// waits for it and goes in once, many writers, a writer killed mid-entry.
// The filter's values are the fuzz target's and the window's to try.
#include "records/SiteBook.h"
#include "serial/ReplyTimer.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <sys/file.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

SiteBookPlace fileBook(const QString &path, const QString &pending)
{
    SiteBookPlace p;
    p.kind = SiteBookPlace::File;
    p.path = path;
    p.pendingPath = pending;
    return p;
}

SiteBookEntry entry(const QString &unit, const QString &site = QStringLiteral("North"))
{
    SiteBookEntry e = SiteBookEntry::begin(QStringLiteral("read"));
    e.unit = unit;
    e.site = site;
    e.result = QStringLiteral("read");
    e.setBackup(QStringLiteral("/b/") + unit, "[unit]\nformat = 1\n");
    return e;
}

// A writer of its own, as a unit's run is: `--write BOOK PENDING N` records
// N entries (0: until killed), printing each id once it is in; its exit
// code is how many were not.
int writer(char **argv)
{
    TimeScale::set(qEnvironmentVariable("QML_TIME_SCALE", "1").toDouble());
    SiteBook book(fileBook(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])));
    const int n = atoi(argv[4]);
    int missed = 0;
    for (int i = 0; n == 0 || i < n; ++i) {
        const SiteBookEntry e = entry(QStringLiteral("unit-%1-%2").arg(getpid()).arg(i));
        const auto r = book.record(e);
        missed += r.recorded ? 0 : 1;
        printf("%s %s %s\n", r.recorded ? "in" : "pending", qPrintable(e.id), qPrintable(r.reason));
        fflush(stdout);
    }
    return missed;
}

QStringList linesOf(const QByteArray &out, const char *state)
{
    QStringList ids;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith(state))
            ids << QString::fromLatin1(line.mid(int(qstrlen(state)) + 1).split(' ').first());
    return ids;
}

} // namespace

class tst_SiteBook : public QObject {
    Q_OBJECT
    QString m_self;

    QProcess *startWriter(const QString &book, const QString &pending, int n)
    {
        auto *p = new QProcess(this);
        p->start(m_self, {QStringLiteral("--write"), book, pending, QString::number(n)});
        return p;
    }

    // A writer to its end, as this user or as nobody: how many entries it
    // could not record.
    int runWriter(const QStringList &args, bool asNobody, const QProcessEnvironment &env, QByteArray *out = nullptr)
    {
        if (asNobody)
            return runAsNobody(m_self, args, env, out);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(m_self, args);
        if (!p.waitForFinished(30000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitCode();
    }

private slots:
    void initTestCase() { m_self = QCoreApplication::applicationFilePath(); }

    void places_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown"); // or the start of the refusal, for none
        QTest::newRow("default") << "" << "" << int(SiteBookPlace::File) << "/w/sitebook.sqlite";
        QTest::newRow("off") << "off" << "/x.sqlite" << int(SiteBookPlace::Off) << "off";
        QTest::newRow("argument over environment") << "/a.sqlite" << "off" << int(SiteBookPlace::File) << "/a.sqlite";
        QTest::newRow("server") << "" << "postgresql://kim:secret@db.example:5433/sites"
                                << int(SiteBookPlace::Server) << "postgresql://kim@db.example:5433/sites";
        QTest::newRow("socket") << "postgresql://kim@/sites?host=/run/pg" << "" << int(SiteBookPlace::Server)
                                << "postgresql://kim@/sites?host=/run/pg";
        QTest::newRow("password in the argument") << "postgresql://kim:secret@db/sites" << "" << -1 << "";
        QTest::newRow("no database") << "postgresql://kim@db/" << "" << -1 << "";
        QTest::newRow("a password in the query") << "postgresql://kim@db/sites?password=secret" << "" << -1 << "";
        // The run still works; its entries wait, saying why.
        QTest::newRow("the environment's URL unusable") << "" << "postgresql://kim:secret@db/" << int(SiteBookPlace::Server)
                                                        << "problem";
    }
    void places()
    {
        QFETCH(QString, argument);
        QFETCH(QString, environment);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QString error;
        const auto place = SiteBookPlaceFor(argument, environment, QStringLiteral("/w"), &error);
        QCOMPARE(place ? int(place->kind) : -1, kind);
        if (place)
            QCOMPARE(place->problem.isEmpty() ? place->shown() : QStringLiteral("problem"), shown);
        QVERIFY(!error.contains(QLatin1String("secret")));
        QCOMPARE(place ? QString() : QStringLiteral("refused"), kind < 0 ? QStringLiteral("refused") : QString());
    }

    // A place that is no book for us: the entry waits, what stands there is
    // left as it was, and the next run on a good book moves it in once.
    void awayThenIn_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("folder") << "folder";
        QTest::newRow("text file") << "text";
        QTest::newRow("another program's database") << "other";
        QTest::newRow("another user's link") << "link";
        QTest::newRow("locked past its time-out") << "locked";
        QTest::newRow("newer schema") << "newer";
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("a full disk") << "full";
        QTest::newRow("moved in, its line left by a run that died") << "line left";
    }
    void awayThenIn()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        letOthersIn(dir.path());
        const QString work = dir.filePath("work"), books = dir.filePath("books");
        QDir().mkdir(work);
        QDir().mkdir(books);
        const QString pending = work + "/sitebook-pending.jsonl", path = books + "/sitebook.sqlite";
        QSqlDatabase holder;
        const auto unmount = qScopeGuard([&] { uncover(books); });
        if (what == "full") { // a book there, then not one byte more
            if (const QString why = privateMounts(); !why.isEmpty())
                QSKIP(qPrintable(why));
            QVERIFY(::mount("none", QFile::encodeName(books).constData(), "tmpfs", 0, "mode=0700,size=256k") == 0);
            const auto fill = [&] {
                QFile filler(books + "/filler");
                QVERIFY(filler.open(QIODevice::Append | QIODevice::Unbuffered));
                while (filler.write(QByteArray(512, 'x')) == 512) {
                }
            };
            {
                SiteBook open(fileBook(path, dir.filePath("own-pending.jsonl")));
                QVERIFY(open.record(entry("earlier")).recorded);
                fill();
                // A book open already: its commit finds no room, and says so.
                QVERIFY(!open.record(entry("after the disk filled")).recorded);
            }
            fill(); // what closing the book gave back
        } else if (what == "folder" || what == "line left") {
            QDir().mkdir(path);
        } else if (what == "text") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("not a book\n"));
        } else if (what == "link") {
            SiteBook good(fileBook(books + "/real.sqlite", QString()));
            QVERIFY(good.record(entry("x")).recorded);
            QVERIFY(QFile::link(books + "/real.sqlite", path) && giveTo(path, "nobody"));
        } else if (what == "other" || what == "newer" || what == "locked") {
            if (what == "locked") {
                SiteBook made(fileBook(path, QString()));
                QVERIFY(made.record(entry("earlier")).recorded);
            }
            holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            QVERIFY(what != "other" || q.exec("CREATE TABLE accounts (n INTEGER)"));
            QVERIFY(what != "newer" || q.exec("PRAGMA user_version = 99"));
            QVERIFY(what != "locked" || q.exec("BEGIN EXCLUSIVE"));
        }
        const bool asNobody = what == "readonly";
        if (asNobody) {
            if (const QString why = asNobodyUnavailable(m_self); !why.isEmpty())
                QSKIP(qPrintable(why));
            QVERIFY(giveTo(work, "nobody") && giveTo(books, "nobody"));
            QFile::setPermissions(books, QFile::ReadOwner | QFile::ExeOwner);
        }
        const QByteArray standing = QFileInfo(path).isFile() ? [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }() : QByteArray();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QML_TIME_SCALE", "0.01"); // a locked book's 20 s wait in 0.2 s
        const QStringList args{"--write", path, pending, "1"};
        QByteArray out;
        QCOMPARE(runWriter(args, asNobody, env, &out), 1);
        const QStringList waiting = linesOf(out, "pending");
        QCOMPARE(waiting.size(), 1);
        if (!standing.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), standing); // neither overwritten nor "repaired"
        }
        if (holder.isOpen()) {
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase("holder");
        }

        // The next good run moves it in, and a second finds nothing to move.
        const QString good = work + "/good.sqlite";
        const QStringList again{"--write", good, pending, "1"};
        QFile rest(pending);
        const QByteArray line = what == "line left" && rest.open(QIODevice::ReadOnly) ? rest.readAll() : QByteArray();
        rest.close();
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(runWriter(again, asNobody, env), 0);
            // Already in the book: dropped, not kept for ever.
            if (run == 0 && !line.isEmpty())
                QVERIFY(rest.open(QIODevice::WriteOnly) && rest.write(line) == line.size() && rest.flush());
            rest.close();
        }
        QVERIFY(!asNobody || giveTo(work, "root"));
        SiteBook book(fileBook(good, QString()));
        QString error;
        QCOMPARE(book.count(), 3);
        const auto moved = book.entry(waiting.first(), &error);
        QVERIFY2(moved, qPrintable(error));
        QCOMPARE(moved->backupText, QStringLiteral("[unit]\nformat = 1\n"));
        QVERIFY(rest.open(QIODevice::ReadOnly));
        QCOMPARE(rest.readAll(), QByteArray());
    }

    // A line a crash left half written is kept, and a later entry stays
    // whole beside it.
    void halfWrittenLineKept()
    {
        QTemporaryDir dir;
        const QString pending = dir.filePath("pending.jsonl");
        QVERIFY(KeepPending(pending, entry("a"), nullptr));
        {
            QFile f(pending);
            QVERIFY(f.open(QIODevice::Append) && f.write("{\"id\":\"half"));
        }
        SiteBook book(fileBook(dir.filePath("book.sqlite"), pending));
        QVERIFY(book.open());
        QCOMPARE(book.count(), 1);
        QString reason;
        // Another writer holds the file a moment: this one waits its turn.
        QFile held(pending);
        QVERIFY(held.open(QIODevice::ReadOnly) && ::flock(held.handle(), LOCK_EX) == 0);
        std::thread release([&] { QThread::msleep(200); held.close(); });
        const bool kept = KeepPending(pending, entry("b"), &reason);
        release.join();
        QVERIFY2(kept, qPrintable(reason));
        QFile f(pending);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QByteArray("{\"id\":\"half"));
        QCOMPARE(book.movePendingIn(), 1);
        QCOMPARE(book.count(), 2);
    }

    // The units of a network run record at once.
    void manyWriters()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sitebook.sqlite"), pending = dir.filePath("pending.jsonl");
        QList<QProcess *> writers;
        for (int i = 0; i < 64; ++i)
            writers << startWriter(path, pending, 5);
        for (QProcess *w : writers) {
            QVERIFY(w->waitForFinished(120000));
            QVERIFY2(w->exitCode() == 0, w->peek(4096).constData());
            QCOMPARE(linesOf(w->readAllStandardOutput(), "in").size(), 5);
        }
        SiteBook book(fileBook(path, QString()));
        QCOMPARE(book.count(), 320);
        QVERIFY(!QFileInfo::exists(pending));
    }

    void killedWhileRecording()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sitebook.sqlite");
        QProcess *w = startWriter(path, dir.filePath("pending.jsonl"), 0);
        QByteArray out;
        QVERIFY(waitUntil([&] {
            out += w->readAllStandardOutput();
            return out.count('\n') >= 30;
        }, 20000, 10));
        ::kill(pid_t(w->processId()), SIGKILL);
        QVERIFY(w->waitForFinished());
        out += w->readAllStandardOutput();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        }
        QSqlDatabase::removeDatabase("check");
        SiteBook book(fileBook(path, QString()));
        QString error;
        for (const QString &id : linesOf(out, "in"))
            QVERIFY2(book.entry(id, &error), qPrintable(id));
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--write") == 0) {
        QCoreApplication app(argc, argv);
        return writer(argv);
    }
    QCoreApplication app(argc, argv);
    tst_SiteBook t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_sitebook.moc"
