/*
 * Keeps one process-wide sink pointer in an atomic; removal is a compare-and-exchange, so it
 * clears the pointer only while that sink is still installed.
 */
#include "loader/loading/QvxLoadReportSink.h"

#include <atomic>

namespace
{
std::atomic<QvxLoadReportSink*> g_sink{nullptr};
} // namespace

QvxLoadReportSink* QvxLoadReportSink::Current() { return g_sink.load(); }

void QvxLoadReportSink::Install(QvxLoadReportSink* sink) { g_sink.store(sink); }

void QvxLoadReportSink::Uninstall(QvxLoadReportSink* sink)
{
    QvxLoadReportSink* expected = sink;
    g_sink.compare_exchange_strong(expected, nullptr);
}
