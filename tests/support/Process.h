#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TiedToTest.h"

namespace zelvaro::testing {

// Starts `program` in `dir`, its standard output and error going to files there, with
// `extraEnvironment` ("NAME=value") on top of this process's environment.
inline std::unique_ptr<QProcess> startProgram(const char* program, const TempDir& dir,
                                              const std::vector<std::string>& extraEnvironment) {
    const auto qtPath = [](const std::filesystem::path& path) {
        return QString::fromStdU16String(path.u16string());
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A private runtime directory keeps Qt's complaint about a missing one off stderr.
    const auto runtime = dir / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment.insert("XDG_RUNTIME_DIR", qtPath(runtime));
    // In sanitizer builds the exit-time leak check of a whole GUI process reports the
    // session bus and dlclose'd audio plugins, which cannot be suppressed by stack; the
    // window's own code is leak-checked in-process by the GUI tests.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    for (const std::string& entry : extraEnvironment) {
        const auto equals = entry.find('=');
        environment.insert(QString::fromStdString(entry.substr(0, equals)),
                           QString::fromStdString(entry.substr(equals + 1)));
    }

    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(qtPath(dir.path()));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(qtPath(dir / "stdout.txt"));
    process->setStandardErrorFile(qtPath(dir / "stderr.txt"));
    process->setChildProcessModifier(dieWithParent);  // no program left running after a crash
    process->start(QString::fromUtf8(program), {});
    if (!process->waitForStarted()) {
        throw std::runtime_error(std::string("cannot start ") + program + ": " +
                                 process->errorString().toStdString());
    }
    return process;
}

// The exit code, or nothing if the process is still running after `timeout`. A process
// that crashed has no exit code of its own and gives -1.
inline std::optional<int> waitForExit(QProcess& process, std::chrono::milliseconds timeout) {
    if (process.state() != QProcess::NotRunning &&
        !process.waitForFinished(static_cast<int>(timeout.count()))) {
        return std::nullopt;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace zelvaro::testing
