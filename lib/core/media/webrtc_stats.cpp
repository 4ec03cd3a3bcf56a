/*
 * Turns webrtcbin's nested statistics structure into a flat list of reports. Each field of the
 * reply that itself holds a structure becomes one report, in field order. Inside it, type, id and
 * timestamp fill the report's own members, while the remaining fields are converted by their value
 * type and stored under camel-case names.
 */
#include "lib/core/media/webrtc_stats.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace nembra {

namespace {

// The result points to a string literal, so it needs no freeing; a number without a case gives
// "unknown".
const char* typeName(GstWebRTCStatsType type) {
    switch (type) {
        case GST_WEBRTC_STATS_CODEC:
            return "codec";
        case GST_WEBRTC_STATS_INBOUND_RTP:
            return "inbound-rtp";
        case GST_WEBRTC_STATS_OUTBOUND_RTP:
            return "outbound-rtp";
        case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
            return "remote-inbound-rtp";
        case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
            return "remote-outbound-rtp";
        case GST_WEBRTC_STATS_CSRC:
            return "csrc";
        case GST_WEBRTC_STATS_PEER_CONNECTION:
            return "peer-connection";
        case GST_WEBRTC_STATS_DATA_CHANNEL:
            return "data-channel";
        case GST_WEBRTC_STATS_STREAM:
            return "stream";
        case GST_WEBRTC_STATS_TRANSPORT:
            return "transport";
        case GST_WEBRTC_STATS_CANDIDATE_PAIR:
            return "candidate-pair";
        case GST_WEBRTC_STATS_LOCAL_CANDIDATE:
            return "local-candidate";
        case GST_WEBRTC_STATS_REMOTE_CANDIDATE:
            return "remote-candidate";
        case GST_WEBRTC_STATS_CERTIFICATE:
            return "certificate";
    }
    return "unknown";
}

// A separator is dropped and raises the next character: "round-trip-time" becomes "roundTripTime".
// Several separators in a row act as one, and one at the end just disappears. The name must not be
// null.
std::string camelCase(const char* name) {
    std::string result;
    bool upper = false;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '-' || *c == '_') {
            upper = true;
            continue;
        }
        result.push_back(upper ? static_cast<char>(g_ascii_toupper(*c)) : *c);
        upper = false;
    }
    return result;
}

std::optional<ortane::StatsValue> scalar(const GValue* value) {
    // The exact type is compared, so an enumeration, a nested structure or another boxed value
    // matches no case and gives nothing.
    switch (G_VALUE_TYPE(value)) {
        case G_TYPE_INT:
            return std::int64_t{g_value_get_int(value)};
        case G_TYPE_UINT:
            // The full unsigned 32-bit range fits the signed 64-bit type, so 4294967295 stays as
            // it is.
            return std::int64_t{g_value_get_uint(value)};
        case G_TYPE_INT64:
            return std::int64_t{g_value_get_int64(value)};
        case G_TYPE_UINT64:
            return static_cast<std::int64_t>(g_value_get_uint64(value));
        case G_TYPE_DOUBLE:
            return g_value_get_double(value);
        case G_TYPE_FLOAT:
            return double{g_value_get_float(value)};
        case G_TYPE_BOOLEAN:
            // gboolean is an integer type; the comparison makes a real bool, so the value is
            // stored as a truth value and not as a number.
            return g_value_get_boolean(value) != FALSE;
        case G_TYPE_STRING: {
            // A string field may hold null, from which std::string must not be built; it becomes
            // an empty text.
            const char* text = g_value_get_string(value);
            return std::string(text != nullptr ? text : "");
        }
        default:
            return std::nullopt;
    }
}

ortane::StatsReport reportFrom(const GstStructure* entry) {
    ortane::StatsReport report;
    const int count = gst_structure_n_fields(entry);
    for (int i = 0; i < count; ++i) {
        const char* name = gst_structure_nth_field_name(entry, i);
        const GValue* value = gst_structure_get_value(entry, name);
        // Name and value type must both match. A field called "id" that holds a number, for
        // example, falls through to the last branch and is kept among the ordinary values.
        if (g_str_equal(name, "type") && G_VALUE_HOLDS_ENUM(value)) {
            report.type = typeName(static_cast<GstWebRTCStatsType>(g_value_get_enum(value)));
        } else if (g_str_equal(name, "id") && G_VALUE_HOLDS_STRING(value)) {
            report.id = g_value_get_string(value);
        } else if (g_str_equal(name, "timestamp") && G_VALUE_HOLDS_DOUBLE(value)) {
            report.timestampMs = g_value_get_double(value);
        } else if (auto converted = scalar(value)) {
            report.values.emplace(camelCase(name), std::move(*converted));
        }
    }
    return report;
}

}  // namespace

ortane::StatsReportList statsFromWebRtcBin(const GstStructure* reply) {
    ortane::StatsReportList reports;
    if (reply == nullptr) {
        return reports;
    }
    const int count = gst_structure_n_fields(reply);
    for (int i = 0; i < count; ++i) {
        const GValue* value =
            gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        // Fields of the reply that are not structures are skipped, since a report can only be
        // built from one.
        if (G_VALUE_TYPE(value) == GST_TYPE_STRUCTURE) {
            reports.push_back(reportFrom(gst_value_get_structure(value)));
        }
    }
    return reports;
}

}  // namespace nembra
