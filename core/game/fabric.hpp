// Fabric's meta service as the launcher reads it: the loader versions offered
// for one Minecraft version, and the loader profile that turns that version
// into a Fabric one (its libraries and arguments are Mojang's records).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/game/mojang.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct LoaderInfo {
    std::string version;
    bool stable = false;
};

struct LoaderEntry {
    LoaderInfo loader;
};

struct LoaderProfile {
    std::string id;
    std::string main_class;
    Arguments arguments;
    std::vector<Library> libraries;
};

// One JSON array, in the service's order; an empty array is an empty list.
Result<std::vector<LoaderEntry>> parse_fabric_loader_list(std::string_view bytes);
Result<LoaderProfile> parse_fabric_profile(std::string_view bytes);

// <meta base>/versions/loader/<minecraft>, each id one encoded path segment.
std::string fabric_loader_list_url(std::string_view meta_base, std::string_view minecraft);
// <meta base>/versions/loader/<minecraft>/<loader>/profile/json
std::string fabric_profile_url(std::string_view meta_base, std::string_view minecraft, std::string_view loader);

// GET of the loader list; "unexpected JSON from <url>" over a reader's failure.
// A game version the service turns down (400) has no loaders: an empty list.
Async<Result<std::vector<LoaderEntry>>> fetch_fabric_loaders(const HttpClient& client, std::string meta_base,
                                                             std::string minecraft);

// The first stable version in the service's order, if any.
std::optional<std::string> first_stable_loader(const std::vector<LoaderEntry>& loaders);

template <>
inline constexpr auto fields<LoaderInfo> = record_fields("LoaderInfo", field("version", &LoaderInfo::version, required),
                                                         field("stable", &LoaderInfo::stable, required));

template <>
inline constexpr auto fields<LoaderEntry> = record_fields("LoaderEntry",
                                                          field("loader", &LoaderEntry::loader, required));

template <>
inline constexpr auto fields<LoaderProfile> = record_fields("LoaderProfile", field("id", &LoaderProfile::id, required),
                                                            field("mainClass", &LoaderProfile::main_class, required),
                                                            field("arguments", &LoaderProfile::arguments),
                                                            field("libraries", &LoaderProfile::libraries, required));

}  // namespace corvanel
