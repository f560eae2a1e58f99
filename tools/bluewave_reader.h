// The reader side for Blue Wave packets, for tests: decodes the ID.INF,
// ID.MIX, ID.FTI and ID.DAT the door writes, and writes the reply packet's
// ID.UPL (and the older ID.UPI and ID.NET) as a reader would.  Written from
// the published level-3 structures, independently of the door's bluewave/
// code, so that a wrong offset on either side shows up as a failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct bw_inf_area {
    std::string number, echotag, title;
    uint16_t flags = 0;
    uint8_t network_type = 0;
};

struct bw_inf {
    uint8_t version = 0;
    std::vector<std::string> reader_files;  // the five names, empty ones included
    std::string login_name, alias_name, sysop, system_name, packet_id;
    uint16_t zone = 0, net = 0, node = 0, point = 0;
    uint16_t ctrl_flags = 0, uflags = 0, netmail_flags = 0;
    uint16_t header_len = 0, area_len = 0, mix_len = 0, fti_len = 0;
    uint8_t uses_upl = 0, from_to_len = 0, subject_len = 0;
    uint8_t file_list_type = 0;            // 0 no new-files list, 1 text, 2 ANSI
    std::vector<bw_inf_area> areas;
};
// False with the reason when the header is short or the records do not
// fill the file.
bool bw_decode_inf(const std::string &bytes, bw_inf *out, std::string *error);

struct bw_mix {
    std::string number;
    uint16_t total = 0, personal = 0;
    uint32_t fti_at = 0;
};
bool bw_decode_mix(const std::string &bytes, std::vector<bw_mix> *out, std::string *error);

struct bw_fti {
    std::string from, to, subject, date;    // up to the NUL or the field's end
    uint16_t number = 0, reply_to = 0, reply_at = 0, flags = 0;
    uint32_t text_at = 0, text_len = 0;
    uint16_t orig_zone = 0, orig_net = 0, orig_node = 0;
};
bool bw_decode_fti(const std::string &bytes, std::vector<bw_fti> *out, std::string *error);

// A message's text from ID.DAT: the bytes after its leading blank, split at
// CR into lines (a last line without CR kept too); false when the header's
// offset and length run past the file or the text does not start with the
// blank.
bool bw_message_lines(const std::string &dat, const bw_fti &h, std::vector<std::string> *lines,
                      std::string *error);

// --- the reply side, as a reader writes it ------------------------------------
struct bw_upl_reply {
    std::string from, to, subject, filename, echotag, net_dest;
    uint16_t dest_zone = 0, dest_net = 0, dest_node = 0, dest_point = 0;
    uint16_t msg_attr = 0, netmail_attr = 0;
    uint32_t unix_date = 0, reply_to = 0;
};
enum : uint16_t { BW_UPL_INACTIVE = 0x0001, BW_UPL_PRIVATE = 0x0002, BW_UPL_NETMAIL = 0x0010, BW_UPL_REPLY = 0x0020 };
// ID.UPL: the 256-byte header (login and alias names, the reader's names,
// the lengths given, 0 = the standard 256 and 320), then the records, each
// padded or cut to rec_len.
std::string bw_encode_upl(const std::string &login, const std::string &alias, const std::vector<bw_upl_reply> &replies,
                          uint16_t header_len = 256, uint16_t rec_len = 320);
// ID.UPI (55-byte header, 184-byte records) and ID.NET (232-byte records),
// as readers before the .UPL wrote them.
std::string bw_encode_upi(const std::vector<bw_upl_reply> &replies);
std::string bw_encode_net(const std::vector<bw_upl_reply> &replies);
// Decodes an ID.UPL, for checking what MultiMail wrote.
struct bw_upl {
    std::string login_name, alias_name, reader_name, reader_tear;
    uint16_t header_len = 0, rec_len = 0;
    std::vector<bw_upl_reply> replies;
};
bool bw_decode_upl(const std::string &bytes, bw_upl *out, std::string *error);
