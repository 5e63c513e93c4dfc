#pragma once

// A LAN trip with the sending end in a child process of this benchmark and
// the receiving end on a thread of the parent, so that each end's peak
// resident growth is measured alone, as on two devices.

#include "app/p2p/support/threaded_lan_trip.h"
#include "util/detached.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <vector>

namespace tazu::test {

// Set in the child's environment to the path of the file it serves.
inline constexpr char kServeFileVariable[] = "TAZU_BENCH_SERVE_FILE";

// What the sending process measured of itself while it served.
struct SenderFigures {
    qint64 peakGrowthKb = 0;
    qint64 cpuNs = 0;
};

namespace detail {

inline QCoro::Task<void> announceOffer(Completer<std::optional<LanOffer>> offered) {
    const std::optional<LanOffer> offer = co_await offered;
    if (offer) {
        std::printf("%s\n", offer->toJson().dump().c_str());
        std::fflush(stdout);
    }
}

} // namespace detail

// The child's side: serves the file once, with compression allowed, on
// this thread's event loop. Its offer is the first line on stdout, its
// figures (or its failure) the last. The exit code.
inline int serveFileToParent(const QString &path) {
    const qint64 residentBefore = resetPeakRss();
    const qint64 cpuBefore = processCpuNs();
    Json figures = Json::object();
    try {
        auto source = runSync(openShare(path, QFileInfo(path).size()));
        Completer<std::optional<LanOffer>> offered;
        startDetached(detail::announceOffer(offered), QStringLiteral("предложение"));
        const Outcome sent = runSync(outcomeOf(serveOnce(offered, source, true)));
        runSync(source->close());
        settle();
        if (sent.error) {
            figures["error"] = failureOf(sent.error)->message.toStdString();
        }
    } catch (const TazuError &failure) {
        figures["error"] = failure.message().toStdString();
    }
    figures["rss_kb"] = statusKb("VmHWM:") - residentBefore;
    figures["cpu_ns"] = processCpuNs() - cpuBefore;
    std::printf("%s\n", figures.dump().c_str());
    return figures.contains("error") ? 1 : 0;
}

// What each end of one trip measured: the receiver's process (with the
// trip's time) and the sender's.
struct SplitTripFigures {
    TripFigures receiver;
    SenderFigures sender;
};

// The parent's side: moves the trip's file `runs` times, each time with the
// sender in a child process of its own; the figures of every run, in order.
inline std::vector<SplitTripFigures> expectSplitLanTrips(const FileTrip &trip, bool verify, int runs) {
    std::vector<SenderFigures> senders;
    const auto move = [verify, &senders](const QString &path, std::shared_ptr<FileSource>,
                          std::shared_ptr<ReceiveSink> sink, qint64 size, ProgressCallback onProgress) {
        SenderFigures &sender = senders.emplace_back();
        TripOutcome outcome;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kServeFileVariable), path);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        while (!child.canReadLine() && child.waitForReadyRead(30'000)) {
        }
        const Json offerLine = Json::parse(child.readLine().toStdString(), nullptr, false);
        Completer<std::optional<LanOffer>> offered;
        offered.complete(LanOffer::fromJson(offerLine));
        std::unique_ptr<QThread> receiving(QThread::create([&] {
            outcome.first = runSync(outcomeOf(fetchOnce(offered, sink, size, verify, onProgress))).error;
            settle();
        }));
        receiving->start();
        receiving->wait();
        child.waitForFinished(60'000);
        const Json figures = Json::parse(child.readAll().trimmed().split('\n').last().toStdString(), nullptr, false);
        if (!figures.is_object() || figures.contains("error") || child.exitCode() != 0) {
            const std::string text = figures.is_object() ? figures.value("error", "no figures") : "no figures";
            outcome.second = std::make_exception_ptr(StateError(QString::fromStdString(text)));
        } else {
            sender.peakGrowthKb = figures.value("rss_kb", qint64{0});
            sender.cpuNs = figures.value("cpu_ns", qint64{0});
        }
        return outcome;
    };
    const std::vector<TripFigures> receivers = measureFileTrips(trip, move, runs);
    std::vector<SplitTripFigures> all;
    for (std::size_t run = 0; run < receivers.size(); ++run) {
        all.push_back({receivers[run], senders[run]});
    }
    return all;
}

} // namespace tazu::test
