/*
 * Bundles references to the server's shared services, so an endpoint class takes one argument
 * instead of many; it owns none of them.
 */
#pragma once

namespace tazu::server {

// Declarations are enough for reference members; a source file includes the header of each service
// it calls.
class Authenticator;
class ChatStore;
class ChatWriter;
class ClearJobs;
class CodeChallenges;
class Database;
class DeviceStore;
class Fanout;
class GroupStore;
class GroupWriter;
class Hub;
class MediaFiles;
class MediaStore;
class MessageStore;
class DevicePreKeyStore;
class ReplicaStore;
class ResetMarkStore;
class ServerMeta;
class SessionService;
class UserStore;
class VaultStore;
class WireWriter;
struct ServerOptions;
struct TestHooks;

// The services every endpoint and frame handler works with; made once at
// start-up and handed to each area.
struct ServerContext {
    // References can't be rebound, so the services must exist before this struct and outlive it.
    // It is an aggregate, so positional initialisation follows the order of these members.
    const ServerOptions &options;
    Database &db;
    ServerMeta &meta;
    UserStore &users;
    DeviceStore &devices;
    DevicePreKeyStore &prekeys;
    VaultStore &vaults;
    ChatStore &chats;
    GroupStore &groups;
    MessageStore &messages;
    ResetMarkStore &resetMarks;
    MediaStore &media;
    ReplicaStore &replicas;
    MediaFiles &mediaFiles;
    ClearJobs &clearJobs;
    Hub &hub;
    Authenticator &auth;
    SessionService &sessions;
    CodeChallenges &codes;
    WireWriter &wire;
    ChatWriter &chatWriter;
    GroupWriter &groupWriter;
    Fanout &fanout;
    TestHooks &hooks;
};

} // namespace tazu::server
