/*
 * Runs one table of typed addresses through HostTarget::parse and httpsUrl. A row holds the three
 * strings a user types and then either the parts that should come out or the message of the
 * refusal; an empty `error` marks a row that must parse. The rows also fix how ports are read: the
 * one after the server is for SSH, and the https port comes from the domain alone. They fix the
 * order of the checks too: user, server, domain.
 */
#include "app/host/host_target.h"

#include "util/error.h"

#include <gtest/gtest.h>

#include <optional>

namespace tazu {
namespace {

// The rows fill these fields by position, so a field added in the middle would shift the values in
// the whole table.
struct Case {
    const char *name;
    QString domain;
    QString server;
    QString user;
    // What comes out, or the message of the refusal.
    QString host;
    // Refusal rows also carry 22, but it is not compared, since parse throws before a target
    // exists.
    int sshPort = 22;
    // Empty when the domain names no port, and also when it names 443, which https uses anyway.
    std::optional<int> httpsPort;
    QString url;
    QString error;
};

// Where several inputs are bad, the message tells which check ran first: a bad user hides a bad
// address, and a bad address hides a bad domain.
TEST(HostTarget, ParsesEveryFormOfAddressAndRefusesWithItsMessage) {
    // A scheme's own port says nothing about SSH: 443 with https and 80 with http leave 22, while
    // 8443 after https is taken as the SSH port. An IPv6 address needs brackets to carry a port;
    // bare, all of its colons belong to the address. The host keeps its capitals, as in
    // Example.COM, while the result address is in lower case. User names end at 32 characters and
    // ports at 65535; a port of twelve digits gets the same refusal as 65536 and does not wrap
    // round.
    const std::vector<Case> cases = {
        {"https without a port", "", "https://example.com", "root", "example.com", 22, {}, "https://example.com", {}},
        {"https with 443", "", "https://example.com:443", "root", "example.com", 22, {}, "https://example.com", {}},
        {"http with 80", "", "http://example.com:80/", "root", "example.com", 22, {}, "https://example.com", {}},
        {"https with 8443", "", "https://example.com:8443", "root", "example.com", 8443, {}, "https://example.com",
         {}},
        {"ssh with a user part, a port and a path", "", "ssh://admin@host.example.org:2222/some/path?x#y", "deploy",
         "host.example.org", 2222, {}, "https://host.example.org", {}},
        {"a bare address with a port", "", " 203.0.113.5:2200 ", " root ", "203.0.113.5", 2200, {},
         "https://203.0.113.5", {}},
        {"bracketed IPv6 with a port", "", "[2001:db8::1]:2222", "root", "2001:db8::1", 2222, {},
         "https://[2001:db8::1]", {}},
        {"bare IPv6", "", "2001:db8::1", "root", "2001:db8::1", 22, {}, "https://[2001:db8::1]", {}},
        {"a trailing dot", "", "Example.COM.", "root", "Example.COM", 22, {}, "https://example.com", {}},
        {"a name in capitals reads in lower case", "Chat.Example.ORG", "203.0.113.5", "root", "203.0.113.5", 22, {},
         "https://chat.example.org", {}},
        {"a domain with 443", "https://chat.example.org:443", "203.0.113.5", "root", "203.0.113.5", 22, {},
         "https://chat.example.org", {}},
        {"a domain with 8443", "chat.example.org:8443", "203.0.113.5", "root", "203.0.113.5", 22, 8443,
         "https://chat.example.org:8443", {}},
        {"no domain and SSH port 2222", "  ", "203.0.113.5:2222", "root", "203.0.113.5", 2222, {},
         "https://203.0.113.5", {}},
        {"a user of 32 characters", "", "example.com", QString(32, u'u'), "example.com", 22, {}, "https://example.com",
         {}},
        // Refusals, each message once, in the order of the checks.
        {"no user", "", "example.com", "   ", {}, 22, {}, {}, "Укажите пользователя SSH"},
        {"a user starting with a digit", "", "example.com", "1root", {}, 22, {}, {}, "Неподходящее имя пользователя"},
        {"a user of 33 characters", "", "example.com", QString(33, u'u'), {}, 22, {}, {},
         "Неподходящее имя пользователя"},
        {"a bad user before a bad address", "", "256.1.1.1", "1root", {}, 22, {}, {}, "Неподходящее имя пользователя"},
        {"no address", "", "  ", "root", {}, 22, {}, {}, "Укажите адрес сервера"},
        {"nothing left of the address", "", "https://admin@/path", "root", {}, 22, {}, {}, "Укажите адрес сервера"},
        {"a group of 256", "", "203.0.113.256", "root", {}, 22, {}, {}, "Непонятный адрес"},
        {"a broken bracket", "", "[2001:db8::1]x", "root", {}, 22, {}, {}, "Непонятный адрес"},
        {"a host with a quote", "", "exa'mple.com", "root", {}, 22, {}, {}, "Непонятный адрес"},
        {"a host with a blank", "", "exa mple.com", "root", {}, 22, {}, {}, "Непонятный адрес"},
        {"a host with a shell character", "", "example.com;reboot", "root", {}, 22, {}, {}, "Непонятный адрес"},
        {"a non-ASCII digit", "", "203.0.113.\u0665", "root", {}, 22, {}, {}, "Непонятный адрес"},
        {"SSH port 0", "", "example.com:0", "root", {}, 22, {}, {}, "Непонятный порт"},
        {"SSH port 65536", "", "example.com:65536", "root", {}, 22, {}, {}, "Непонятный порт"},
        {"a bad address before a bad domain", "exa mple", "256.1.1.1", "root", {}, 22, {}, {}, "Непонятный адрес"},
        {"nothing left of the domain", "https:///", "example.com", "root", {}, 22, {}, {}, "Непонятный домен"},
        {"a bad domain", "chat_example.org", "example.com", "root", {}, 22, {}, {}, "Непонятный адрес"},
        {"a domain port beyond range", "chat.example.org:123456789012", "example.com", "root", {}, 22, {}, {},
         "Непонятный порт"},
    };
    for (const auto &c : cases) {
        try {
            const HostTarget target = HostTarget::parse(c.domain, c.server, c.user);
            // Reached only when parse returned, so a row that expected a refusal fails here with
            // the message it waited for.
            EXPECT_TRUE(c.error.isEmpty()) << c.name << ": parsed, expected " << c.error.toStdString();
            EXPECT_EQ(target.host, c.host) << c.name;
            EXPECT_EQ(target.sshPort, c.sshPort) << c.name;
            // Compared with the trimmed input: " root " has to come out as "root".
            EXPECT_EQ(target.user, c.user.trimmed()) << c.name;
            EXPECT_EQ(target.httpsPort, c.httpsPort) << c.name;
            EXPECT_EQ(target.httpsUrl(), c.url) << c.name;
        } catch (const FormatError &error) {
            // A row that should have parsed has an empty `error`, so an unexpected refusal fails
            // here as well. An exception of another type is not caught and fails the test.
            EXPECT_EQ(error.message(), c.error) << c.name;
        }
    }
}

} // namespace
} // namespace tazu
