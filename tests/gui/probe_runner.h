#pragma once
// Runs shell_probe and collects what it reported: its exit status and its lines.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>


namespace szf::test {

struct ProbeRun {
    int status = -1;  // -1: crashed or hung
    QStringList lines;
    QString errors;

    bool has(const QString& line) const { return lines.contains(line); }
    // Position of the first line that starts with prefix, or -1.
    qsizetype find(const QString& prefix) const
    {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix))
                return i;
        return -1;
    }
    QStringList boxes() const { return lines.filter(QRegularExpression(QStringLiteral("^box\\|"))); }
};

// A "box|..." line taken apart; the text comes back with its line breaks.
struct ProbeBox {
    QString title;
    int icon = -1;
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
    QString text;
};

inline ProbeBox parseBox(const QString& line)
{
    ProbeBox box;
    const QStringList parts = line.split(u'|');
    if (parts.size() < 7)
        return box;
    box.title = parts[1];
    box.icon = parts[2].toInt();
    box.buttons = parts[3].split(u',');
    box.defaultButton = parts[4];
    box.escapeButton = parts[5];
    QString raw = parts.mid(6).join(u'|');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size()) {
            const QChar c = raw[++i];
            box.text += c == u'n' ? QChar(u'\n') : c == u'r' ? QChar(u'\r') : c;
        } else {
            box.text += raw[i];
        }
    }
    return box;
}

// extraEnv: variables set for this run, on top of the caller's environment.
inline ProbeRun runProbe(const QString& program, const QStringList& arguments, const QString& workDir = {},
                         const QList<QPair<QString, QString>>& extraEnv = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto& [name, value] : extraEnv)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    ProbeRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.status = process.exitCode();
    }
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace szf::test
