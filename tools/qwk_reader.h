// The reader side for QWK packets: decodes MESSAGES.DAT, CONTROL.DAT and
// the NDX indexes the door writes, field by field, for tests.  Written from
// the published QWK descriptions, independently of the door's qwk/ code, so
// that a wrong offset on either side shows up as a failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct qwk_message {
    char status = 0;
    std::string number, date, time, to, from, subject, password, reference, blocks;  // blank-trimmed
    uint8_t active = 0;
    uint16_t conference = 0, logical = 0;
    char net_tag = 0;
    uint32_t header_record = 0;             // 1-based record of the header
    std::vector<std::string> lines;         // text split at 0xE3, without the QWKE lines; the blank padding after the last is dropped
    std::vector<std::string> qwke_lines;    // the QWKE lines at the top of the text, their empty line too
    std::string long_to, long_from, long_subject;   // from them; empty when not given
    std::string tail;                       // text after the last 0xE3, blanks dropped (empty when well formed)
};

struct qwk_packet {
    std::string producer;                   // record 1, blank-trimmed
    std::vector<qwk_message> messages;
};

// False with the reason when the file is not a whole run of records or a
// header's block count runs past its end.
bool qwk_decode_messages(const std::string &bytes, qwk_packet *out, std::string *error);

struct qwk_control {
    std::vector<std::string> lines;         // every CR LF line
    std::string bbs_name, city, phone, sysop, serial, packet_id, packet_time, caller;
    int message_count = -1;
    struct conference { int number; std::string name; };
    std::vector<conference> conferences;
    std::vector<std::string> files;         // welcome, news, goodbye
};
bool qwk_decode_control(const std::string &bytes, qwk_control *out, std::string *error);

struct qwk_index_entry { double record; uint8_t conference; };
// Microsoft Binary Format single to a double.
double qwk_msbin_value(const uint8_t *p);
bool qwk_decode_index(const std::string &bytes, std::vector<qwk_index_entry> *out, std::string *error);
