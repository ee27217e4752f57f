#pragma once
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// What a run of velkor-cli left: its status (-1 when it did not start, end
// or exit normally) and its output.
struct Run {
    int status = -1;
    QString out;
    QString err;
    QByteArray rawOut;
};

// Gives a started velkor-cli its standard input and waits for it to end.
inline Run finish(QProcess& process, const QByteArray& input)
{
    process.write(input);
    process.closeWriteChannel();
    Run r;
    if (!process.waitForFinished(120000))
        return r;
    r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.rawOut = process.readAllStandardOutput();
    r.out = QString::fromUtf8(r.rawOut);
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

// velkor-cli (the test's VELKOR_CLI) against the simulated programmer, whose
// memory lives in a file of the temporary folder from one invocation to the
// next.
struct Cli {
    QTemporaryDir dir;
    QString image = dir.filePath("memory.img");
    QString sim = "93C46";
    QString trace;
    QByteArray input;         // standard input
    QStringList environment;  // more NAME=VALUE
    QString shell;            // shell commands run before velkor-cli, in the same process
    QString programmer;       // VELKOR_SIM_PROGRAMMER, when set
    QString workingDirectory; // the test's own when empty

    QString path(const QString& name) const { return dir.filePath(name); }

    // `args` with %DIR% standing for the temporary folder.
    Run run(const QStringList& args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("VELKOR_TRACE");
        env.remove("VELKOR_SIM_PROGRAMMER");
        env.remove("VELKOR_SIM_ORG_JUMPER");
        if (!programmer.isEmpty())
            env.insert("VELKOR_SIM_PROGRAMMER", programmer);
        env.insert("VELKOR_SIM", sim);
        env.insert("VELKOR_SIM_IMAGE", image);
        if (!trace.isEmpty())
            env.insert("VELKOR_TRACE", trace);
        for (const QString& e : environment)
            env.insert(e.section('=', 0, 0), e.section('=', 1));
        QStringList expanded;
        for (const QString& a : args)
            expanded << QString(a).replace("%DIR%", dir.path());
        QProcess process;
        process.setProcessEnvironment(env);
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        if (shell.isEmpty())
            process.start(VELKOR_CLI, expanded);
        else
            process.start("/bin/sh", QStringList{"-c", shell + "; exec \"$0\" \"$@\"", VELKOR_CLI} + expanded);
        if (!process.waitForStarted(20000))
            return Run{};
        return finish(process, input);
    }

    QByteArray memory() const
    {
        QFile file(image);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QString& name, const QByteArray& data) const
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QByteArray readFile(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};
