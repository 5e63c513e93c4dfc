/*
 * Drives a Router directly, with no server or socket. Four GET handlers return or throw, one
 * request is dispatched to each, and the reply status is checked together with what the fault
 * observer collected on the way.
 */
#include "api/api_errors.h"
#include "http/router.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tazu::test {
namespace {

using namespace tazu::server;

// Refusals and malformed input are answers a handler means; only any other
// exception is a fault, and the observer hears of it beside the 500.
TEST(RouterFaultsTest, OnlyUnmeantExceptionsReachTheObserver) {
    Router router;
    QStringList faults;
    // The observer writes into the local list by reference, so the list must outlive the dispatch
    // calls below.
    router.setFaultObserver([&faults](const QString &fault) { faults.append(fault); });
    const std::vector<std::pair<QString, Handler>> routes = {
        {QStringLiteral("/fine"), [](Call &) { return Reply::ok(); }},
        {QStringLiteral("/refused"),
         [](Call &) -> Reply { throw errors::forbidden(QStringLiteral("Нельзя")); }},
        {QStringLiteral("/malformed"),
         [](Call &) -> Reply { throw FormatError(QStringLiteral("не число")); }},
        {QStringLiteral("/broken"), [](Call &) -> Reply { throw std::out_of_range("index 3"); }},
    };
    for (const auto &[path, handler] : routes) {
        router.add(QStringLiteral("GET"), path, handler);
    }
    const std::vector<std::pair<QString, int>> statuses = {
        {QStringLiteral("/fine"), 200},
        {QStringLiteral("/refused"), 403},
        {QStringLiteral("/malformed"), 400},
        {QStringLiteral("/broken"), 500},
    };
    for (const auto &[path, status] : statuses) {
        HttpRequest request;
        request.method = QStringLiteral("GET");
        request.path = path;
        EXPECT_EQ(router.dispatch(request).reply.status, status) << path.toStdString();
    }
    // Comparing the whole list proves both sides: the 403 and the 400 left no entry, and the 500
    // left exactly one, made of method, path and the exception's text.
    EXPECT_EQ(faults, QStringList{QStringLiteral("GET /broken: index 3")});
}

} // namespace
} // namespace tazu::test
