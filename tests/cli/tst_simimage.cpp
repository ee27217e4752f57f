// The simulated memory's image file: written in place word by word, so that a
// run killed in the middle of a write leaves every word it had written, as a
// real chip would; and put back whole at its name when someone meddled with
// the file during the run.
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QRegularExpression>
#include "app/SimImage.h"

extern char** environ;

namespace {
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

bool putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Whether some other open file description could take the image now.
bool lockedByUs(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return taken;
}

std::vector<uint8_t> pattern(uint8_t seed)
{
    std::vector<uint8_t> bytes(128);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 3);
    return bytes;
}

QByteArray asBytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}
} // namespace

class TstSimImage : public QObject {
    Q_OBJECT
private slots:
    void meddlingBetweenSaves_data();
    void meddlingBetweenSaves();
    void killedMidWriteKeepsTheWordsItReported();
};

void TstSimImage::meddlingBetweenSaves_data()
{
    QTest::addColumn<bool>("existing"); // an image there before the run
    QTest::addColumn<QString>("meddling");
    QTest::addColumn<bool>("inPlace"); // the second save keeps the file
    QTest::newRow("existing, left alone") << true << "" << true;
    QTest::newRow("created, left alone") << false << "" << true;
    QTest::newRow("read-only image") << true << "read-only" << true;
    QTest::newRow("replaced by another file") << true << "replaced" << false;
    QTest::newRow("removed") << true << "removed" << false;
    QTest::newRow("cut short") << true << "truncated" << false;
}

// Two saves with something done to the file in between: after the second,
// the name holds the whole image, still held by the run, and nothing else
// was left in the folder.
void TstSimImage::meddlingBetweenSaves()
{
    QFETCH(bool, existing);
    QFETCH(QString, meddling);
    QFETCH(bool, inPlace);
    QTemporaryDir dir;
    const QString path = dir.filePath("memory.img");
    if (existing)
        QVERIFY(putFile(path, QByteArray(128, '\xFF')));
    if (meddling == "read-only")
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

    SimImage image;
    std::vector<uint8_t> contents;
    std::string error;
    QCOMPARE(image.open(QFile::encodeName(path).toStdString(), 128, "93C46", contents, error),
             SimImage::Outcome::Opened);
    QCOMPARE(contents, std::vector<uint8_t>(128, 0xFF));
    QVERIFY(image.save(pattern(1)));
    QCOMPARE(fileBytes(path), asBytes(pattern(1)));
    QVERIFY(lockedByUs(path));
    const ino_t first = inodeOf(path);

    if (meddling == "replaced") {
        QVERIFY(putFile(dir.filePath("other"), QByteArray(128, '\0')));
        QVERIFY(::rename(QFile::encodeName(dir.filePath("other")).constData(), QFile::encodeName(path).constData())
                == 0);
    } else if (meddling == "removed") {
        QVERIFY(QFile::remove(path));
    } else if (meddling == "truncated") {
        QVERIFY(::truncate(QFile::encodeName(path).constData(), 10) == 0);
    }
    std::vector<uint8_t> second = pattern(1);
    second[7] = 0x42; // one word changed
    QVERIFY(image.save(second));
    QCOMPARE(fileBytes(path), asBytes(second));
    QVERIFY(lockedByUs(path));
    QCOMPARE(inodeOf(path) == first, inPlace);
    if (meddling == "read-only") {
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0444));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"memory.img"});
}

// velkor-cli writing a 93C86 is killed (SIGKILL, no chance to clean up)
// once its progress bar shows part of the write done: every word that the
// bar counted as written is in the image, every other word is whole (old or
// new), and the next run can take the image.
void TstSimImage::killedMidWriteKeepsTheWordsItReported()
{
    QTemporaryDir dir;
    const QString image = dir.filePath("memory.img");
    const QString data = dir.filePath("data.bin");
    QByteArray before(2048, '\0');
    QByteArray wanted(2048, '\0');
    for (int i = 0; i < before.size(); ++i) {
        before[i] = char(i * 7);
        wanted[i] = char(~(i * 7)); // every word changes
    }
    QVERIFY(putFile(image, before));
    QVERIFY(putFile(data, wanted));

    // The progress bar shows only on a terminal: stderr is a pseudo-terminal.
    QByteArrayList env;
    for (char** e = environ; *e; ++e)
        if (!QByteArray(*e).startsWith("VELKOR_"))
            env << *e;
    env << "VELKOR_SIM=93C86"
        << "VELKOR_SIM_IMAGE=" + QFile::encodeName(image) << "VELKOR_SIM_ACCESS_US=20"
        << "VELKOR_SIM_WRITE_US=100";
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    QByteArray program = VELKOR_CLI;
    QByteArray write = "write";
    QByteArray typeOption = "--type";
    QByteArray type = "93C86";
    QByteArray file = QFile::encodeName(data);
    char* argv[] = {program.data(), typeOption.data(), type.data(), write.data(), file.data(), nullptr};
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    QVERIFY(pid >= 0);
    if (pid == 0) {
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);

    // Read the bar until it shows at least 10 %, or the program ends.
    static const QRegularExpression percent(R"((\d+) %)");
    QByteArray shown;
    int reported = 0;
    int status = 0;
    bool ended = false;
    QElapsedTimer clock;
    clock.start();
    while (reported < 10 && clock.elapsed() < 60000) {
        char buffer[512];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            shown.append(buffer, int(n));
            for (const QRegularExpressionMatch& m : percent.globalMatch(QString::fromUtf8(shown)))
                reported = std::max(reported, m.captured(1).toInt());
            continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        pollfd ready = {terminal, POLLIN, 0};
        ::poll(&ready, 1, 100);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        QCOMPARE(::waitpid(pid, &status, 0), pid);
    }
    ::close(terminal);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, shown.constData());
    QVERIFY2(reported >= 10 && reported < 100, shown.constData());

    // The bar shows p % just before writing word n when (n + 1) * 100 / 1024
    // reaches p: the words before that one are written.
    const int done = (reported * 1024 + 99) / 100 - 1;
    const QByteArray after = fileBytes(image);
    QCOMPARE(after.size(), before.size());
    for (int w = 0; w < 1024; ++w) {
        const QByteArray word = after.mid(2 * w, 2);
        if (w < done)
            QVERIFY2(word == wanted.mid(2 * w, 2), qPrintable(QString("word %1 of %2 reported").arg(w).arg(done)));
        else
            QVERIFY2(word == wanted.mid(2 * w, 2) || word == before.mid(2 * w, 2), qPrintable(QString::number(w)));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{"data.bin", "memory.img"}));

    // The lock died with the program: the next run takes the image at once.
    QProcess next;
    QProcessEnvironment nextEnv = QProcessEnvironment::systemEnvironment();
    nextEnv.insert("VELKOR_SIM", "93C86");
    nextEnv.insert("VELKOR_SIM_IMAGE", image);
    next.setProcessEnvironment(nextEnv);
    next.start(VELKOR_CLI, {"--type", "93C86", "read-word", "0"});
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstSimImage)
#include "tst_simimage.moc"
