/*
 * Parses an xfconf channel's XML with GMarkup into a flat map from slash-joined property paths to
 * their values. channelStart and channelEnd share one ChannelParse: each start pushes one entry
 * onto path and each end pops one, so path mirrors the elements that are open. read returns an
 * empty map for an unreadable or malformed file. value looks one property up.
 */
#include "Finder/XfconfChannel.h"

#include <glib.h>

#include <vector>

#include "Files/Files.h"

namespace {

// A channel file of a few hundred properties is some kilobytes.
constexpr std::size_t maxChannelBytes = 4u << 20;

struct ChannelParse {
    std::vector<std::string> path;
    std::map<std::string, std::string> values;
};

void channelStart(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
                  gpointer data, GError**) {
    auto& p = *static_cast<ChannelParse*>(data);
    std::string name, value;
    bool hasValue = false;
    for (int i = 0; names[i]; ++i) {
        if (std::string(names[i]) == "name") name = values[i];
        if (std::string(names[i]) == "value") { value = values[i]; hasValue = true; }
    }
    if (std::string(element) != "property") {
        // The channel element's own name attribute thus never enters a property's path.
        p.path.emplace_back();  // keeps start and end balanced; only properties add to a path
        return;
    }
    p.path.push_back(name);
    if (hasValue) {
        std::string full;
        for (const auto& part : p.path)
            if (!part.empty()) full += "/" + part;
        p.values[full] = value;
    }
}

void channelEnd(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    auto& p = *static_cast<ChannelParse*>(data);
    if (!p.path.empty()) p.path.pop_back();
}

}  // namespace

std::map<std::string, std::string> XfconfChannel::read(const std::string& file) {
    const auto text = files::readRegular(file, maxChannelBytes);
    if (!text) return {};
    ChannelParse parse;
    GMarkupParser parser{channelStart, channelEnd, nullptr, nullptr, nullptr};
    GMarkupParseContext* ctx = g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &parse, nullptr);
    const bool ok = g_markup_parse_context_parse(ctx, text->data(), static_cast<gssize>(text->size()), nullptr) &&
                    g_markup_parse_context_end_parse(ctx, nullptr);
    g_markup_parse_context_free(ctx);
    // Values gathered before a parse error are dropped, so a broken file gives none.
    if (!ok) return {};
    return std::move(parse.values);
}

std::optional<std::string> XfconfChannel::value(const std::map<std::string, std::string>& values,
                                                const std::string& property) {
    const auto it = values.find(property);
    if (it == values.end()) return std::nullopt;
    return it->second;
}
