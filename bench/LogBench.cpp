// Logging throughput: 1,000,000 lines from 4 threads through AppLog, against
// spdlog's asynchronous logger writing the same lines in the same run.
// Reports the caller-side cost per call (median, 99th percentile) and the time
// until every line is on disk.
//
//   log_bench [lines] [threads] [directory]

#include "uVkLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    double MedianNs = 0;
    double P99Ns = 0;
    double ToDiskSeconds = 0;
    long long LinesOnDisk = 0;
};

long long CountLines(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long long n = 0;
    char buf[1 << 16];
    for (qint64 got; (got = f.read(buf, sizeof buf)) > 0;)
        n += std::count(buf, buf + got, '\n');
    return n;
}

// Runs ACall(thread, index, message) for every line on AThreads threads,
// timing each call; AFinish must return once every line is on disk.
Result Run(int ALines, int AThreads, const std::function<void(std::string_view)>& ACall,
           const std::function<void()>& AFinish)
{
    std::vector<std::vector<std::uint32_t>> costs(static_cast<std::size_t>(AThreads));
    const int perThread = ALines / AThreads;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < AThreads; ++t)
        threads.emplace_back([&, t] {
            auto& mine = costs[std::size_t(t)];
            mine.reserve(std::size_t(perThread));
            char msg[128];
            for (int i = 0; i < perThread; ++i) {
                const int len = std::snprintf(msg, sizeof msg, "client ABC%d item %07d on hand %d committed %d available %d",
                                              t, i, i % 97, i % 5, i % 97 - i % 5);
                const auto before = Clock::now();
                ACall(std::string_view(msg, std::size_t(len)));
                const auto after = Clock::now();
                mine.push_back(std::uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count()));
            }
        });
    for (auto& th : threads)
        th.join();
    AFinish();
    const auto end = Clock::now();

    std::vector<std::uint32_t> all;
    for (auto& c : costs)
        all.insert(all.end(), c.begin(), c.end());
    std::sort(all.begin(), all.end());
    Result r;
    r.MedianNs = all[all.size() / 2];
    r.P99Ns = all[all.size() * 99 / 100];
    r.ToDiskSeconds = std::chrono::duration<double>(end - start).count();
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int threadCount = argc > 2 ? std::atoi(argv[2]) : 4;
    QTemporaryDir tmp(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/logbench-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/logbench-XXXXXX"));
    const QString dir = tmp.path() + QLatin1Char('/');

    // Ours.
    vk::SetLogDir(dir);
    vk::StartAppLogging(QStringLiteral("LogBench"), false);
    Result ours = Run(
        lines, threadCount, [](std::string_view m) { vk::AppLog(1, m, vk::LogType::Info, "Bench.Worker"); },
        [] { vk::EndAppLogging(); });
    const QStringList produced = QDir(dir).entryList({QStringLiteral("LogBench_*.log")});
    ours.LinesOnDisk = produced.isEmpty() ? -1 : CountLines(dir + produced.first());

    // spdlog, asynchronous, same line content, blocking when its queue is full.
    const std::string spdFile = (dir + QStringLiteral("spdlog.log")).toStdString();
    spdlog::init_thread_pool(8192, 1);
    auto logger = spdlog::create_async_nb<spdlog::sinks::basic_file_sink_mt>("bench", spdFile);
    spdlog::drop_all();
    auto blocking = std::make_shared<spdlog::async_logger>("bench", logger->sinks().begin(), logger->sinks().end(),
                                                           spdlog::thread_pool(), spdlog::async_overflow_policy::block);
    logger.reset();
    blocking->set_pattern("%Y-%m-%d %H:%M:%S.%e | %v");
    Result spd = Run(
        lines, threadCount,
        [&](std::string_view m) { blocking->info("{}|{:<50}| {}", " INFO    ", "Bench.Worker", m); },
        [&] {
            blocking.reset();
            spdlog::shutdown();  // drains the queue, joins the worker, closes the file
        });
    spd.LinesOnDisk = CountLines(QString::fromStdString(spdFile));

    std::printf("lines=%d threads=%d\n", lines, threadCount);
    std::printf("%-8s %14s %14s %14s %14s\n", "logger", "median ns", "p99 ns", "to disk s", "lines on disk");
    std::printf("%-8s %14.0f %14.0f %14.3f %14lld\n", "AppLog", ours.MedianNs, ours.P99Ns, ours.ToDiskSeconds, ours.LinesOnDisk);
    std::printf("%-8s %14.0f %14.0f %14.3f %14lld\n", "spdlog", spd.MedianNs, spd.P99Ns, spd.ToDiskSeconds, spd.LinesOnDisk);
    std::printf("time-to-disk ratio AppLog/spdlog = %.2f\n", ours.ToDiskSeconds / spd.ToDiskSeconds);
    return 0;
}
