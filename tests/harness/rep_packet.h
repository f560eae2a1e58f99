// QWK reply packets for tests, written from the published record layout on
// their own (not from the door's qwk_layout.h), so the two check each other:
// ID.MSG's bytes, and the archive made of it with the real archivers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct rep_reply {
    int conference = 1;
    std::string conference_text;        // bytes 1-7 as written; empty: the conference, left-justified
    int conference_binary = -1;         // bytes 123-124; -1: the conference
    char status = ' ';                  // ' ' public, '+' private
    std::string to = "ALICE WALKER", from = "JOHN SMITH", subject = "Re: Hello";
    std::string reference;              // ASCII field, blank when empty
    std::vector<std::string> lines = {"Hello there.", "Second line."};
    int blocks = -1;                    // the block count written; -1: the right one
    bool killed = false;                // 0xE2 instead of 0xE1
};

// ID.MSG: record 1 the id, then every reply.
std::string rep_id_msg(const std::string &id, const std::vector<rep_reply> &replies);
// An archive at `path` holding `files` (name -> bytes, a name may hold a
// path): kind "zip", "arc", "lzh" (level-0 headers, as DOS LHarc writes
// them) or "lzh2" (level-2 headers), or "zip-password" (every member
// encrypted with the password "secret").  False when the archiver failed.
bool rep_archive(const std::string &path, const std::string &kind,
                 const std::vector<std::pair<std::string, std::string>> &files);
// What the archivers will not write: a member's name `from` made `to` (of the
// same length) wherever the archive at `path` holds it, the header sums of
// LZH's level-0 and level-1 headers made right again.  False when the name
// is not there.
bool rep_rename_member(const std::string &path, const std::string &from, const std::string &to);
// An LZH archive (level-2 header) holding one symbolic link `name` to
// `target`, as LHa for Unix stores one: "-lhd-", "name|target" and a Unix
// mode that says link.
bool rep_lzh_symlink(const std::string &path, const std::string &name, const std::string &target);
