// TWK_CONF.SYS images for tests: records built field by field, whole files
// from lists of callers, and the check that a file is sound.
#pragma once
#include <gtest/gtest.h>
#include "config/caller_record.h"
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// All 0x00 sorts before every caller's name and all 0xFF after it.
inline std::string conf_sentinel(uint8_t fill) { return std::string(CALLER_RECORD_SIZE, char(fill)); }

// The name is stored as given, so pass it in capitals. A longer one is cut at CR_NAME_LEN and then
// has no terminating zero; a shorter one is padded by the zeroed record.
inline caller_record conf_caller(const char *name, uint16_t point) {
    caller_record r{};
    memcpy(r.caller_name, name, std::min(strlen(name), size_t(CR_NAME_LEN)));
    r.point_number = point;
    return r;
}

inline std::string conf_encoded(const caller_record &r) {
    uint8_t raw[CALLER_RECORD_SIZE];
    caller_record_encode(&r, raw);
    // The size is passed because records contain zero bytes.
    return std::string(reinterpret_cast<char *>(raw), sizeof raw);
}

// Both sentinels around the callers, in the order given.
inline std::string conf_file(const std::vector<caller_record> &callers) {
    std::string s = conf_sentinel(0x00);
    for (const caller_record &r : callers) s += conf_encoded(r);
    return s + conf_sentinel(0xFF);
}

// Sentinels are returned too, so callers start at index 1. An incomplete record at the end is
// ignored: 232 bytes give three records.
inline std::vector<caller_record> conf_records(const std::string &bytes) {
    std::vector<caller_record> out;
    for (size_t at = 0; at + CALLER_RECORD_SIZE <= bytes.size(); at += CALLER_RECORD_SIZE) {
        caller_record r;
        caller_record_decode(reinterpret_cast<const uint8_t *>(bytes.data() + at), &r);
        out.push_back(r);
    }
    return out;
}

inline std::string conf_name(const caller_record &r) {
    // A full-length name has no terminator in the record, so the text needs one byte more.
    char name[CR_NAME_LEN + 1];
    caller_name_text(&r, name);
    return name;
}

// A missing file reads as an empty string, with no failure recorded.
inline std::string read_host_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A sound file: whole records, both sentinels, callers strictly ascending,
// every assigned point number distinct.  Returns the callers' names.
inline std::vector<std::string> expect_sound_conf(const std::string &bytes) {
    std::vector<std::string> names;
    EXPECT_EQ(0u, bytes.size() % CALLER_RECORD_SIZE);
    EXPECT_GE(bytes.size(), 2u * CALLER_RECORD_SIZE);
    // EXPECT does not stop the function, and the offsets below would wrap around on a shorter
    // file.
    if (bytes.size() < 2u * CALLER_RECORD_SIZE) return names;
    EXPECT_EQ(conf_sentinel(0x00), bytes.substr(0, CALLER_RECORD_SIZE));
    // Rounds down to whole records, so with a torn tail the last complete record is checked: 232
    // bytes look at offset 152.
    EXPECT_EQ(conf_sentinel(0xFF), bytes.substr(bytes.size() / CALLER_RECORD_SIZE * CALLER_RECORD_SIZE - CALLER_RECORD_SIZE, CALLER_RECORD_SIZE));
    std::vector<caller_record> recs = conf_records(bytes);
    std::vector<uint16_t> points;
    for (size_t i = 1; i + 1 < recs.size(); i++) {
        names.push_back(conf_name(recs[i]));
        // Callers without a number may share that value, so they stay out of the duplicate check.
        if (recs[i].point_number != POINT_UNASSIGNED) points.push_back(recs[i].point_number);
    }
    EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(),
                                   [](const std::string &a, const std::string &b) { return a >= b; }) == names.end())
        << "callers not strictly ascending";
    // Sorting puts equal numbers side by side, where adjacent_find can see them.
    std::sort(points.begin(), points.end());
    EXPECT_TRUE(std::adjacent_find(points.begin(), points.end()) == points.end()) << "a point number twice";
    return names;
}
