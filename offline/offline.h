// The offline layer: what every packet format shares, between the export
// (msgbase/) and the formats' own folders.  This header holds the packet
// side: the writers the export feeds, the pack's counts, and the files a
// writer makes (its packet directory, scratch files of the node).  The reply
// import's side is offline/reply.h's.
//
// A format offers a packet_writer for the call; between offline_begin_pack
// and offline_end_pack the writer is fed every exported message in export
// order: its header as the export read it and whether it is to the caller,
// then each text line exactly as it goes into BATnMAIL.VLT (without CR LF),
// then its end.  Nothing of a message is kept for the writers: what a writer
// needs after a message it keeps itself, in a scratch file rather than in
// memory, so that the pack's memory does not grow with its messages.
#pragma once
#include <cstddef>
#include <cstdint>

struct dstream;

// One exported message as a writer is given it.
struct offline_message {
    const uint8_t *header;      // the MSGHDR.BBS record as exported (before its mark)
    bool to_caller;             // addressed to the caller
    uint16_t number;            // its place in the pack, 1 for the first
};

struct packet_writer {
    // The pack starts; also when it will hold no message at all.
    void (*begin)();
    // One message, then its text lines, then its end.
    void (*message)(const offline_message &m);
    void (*line)(const char *text, size_t len);
    void (*message_end)();
    // The export is over (after the bundle's side files): the writer
    // finishes its files.  Its failures count as bundle write errors.
    void (*end)();
    // The archiver's pattern for the packet's files, packed beside the
    // bundle's ("TWKQWK1\*.*").
    void (*archive_pattern)(char *out, size_t size);
    // The packet's files go (the closing steps; not with SysOpOut).
    void (*remove)();
    // Its packet directory's name with the node's "1" ("TWKQWK1").
    const char *directory;
};

/* packet_feed.cpp */
// A format the board offers this call: its writer follows the pack, its
// files go into the archive and at the end of the run.
void offline_add_writer(const packet_writer *w);
// The pack feeds w alone (one of the writers offered; nullptr: none), not
// every writer offered: the caller's kind of mail packet chose it.  Its
// files alone go into the archive; every offered writer's go at the end.
void offline_pack_with(const packet_writer *w);
// The directory of the pack's (first) writer, below `where` (the SysOpOut
// directory, or "" for the door's); empty without one.
void offline_pack_directory(char *out, size_t size, const char *where);
// Around the export: begin before the selection, end once the bundle's
// side files are written.  Without a writer both do nothing.
void offline_begin_pack();
void offline_end_pack();
// Every writer's archive pattern appended to the packer's file list in
// out, each after a blank.
void offline_archive_patterns(char *out, size_t size);
// The closing step: every writer's files removed (not with SysOpOut), and
// the node's scratch files.
void offline_remove_packet_files();
// The pack so far (at its end: the whole pack).
uint16_t offline_message_count();
uint16_t offline_area_count(int area);          // messages of area 1..200
uint16_t offline_area_to_caller(int area);      // of those, to the caller
// The areas a packet lists: those the caller may read, and any other area a
// message of the pack lies in (mail to him in an area the security pass
// took away).  Such an area has lost its name: it is named by its number.
bool offline_area_listed(int area);
void offline_area_name(int area, char *out, size_t size);

/* origin_file.cpp */
// XORIGIN.VLT, the sysop's origin line, in the door's directory: its first
// line read as text (CR LF reads as the LF it keeps), at most
// XORIGIN_LINE_MAX characters with its line end; false without the file.
// The bundle sums it into the user record, echo replies take it as their
// origin.
enum : int { XORIGIN_LINE_MAX = 54 };
bool read_origin_file(char *line, size_t size);

/* board_texts.cpp */
// The board's texts the bundle's summary carries, which the packets carry
// as files of their own.  The bundle hands each down as it writes it (at
// the start of the call, before any pack) in CR LF lines; each is kept in
// a scratch file of the node until the writers' end copies it.
enum board_text : int { BOARD_BULLETIN, BOARD_NEW_FILES, BOARD_TEXTS };
// Where the bundle writes a text: nullptr when no format is offered (or
// the scratch file cannot be made).
dstream *board_text_sink(board_text which);
// The text was written, whole, and is not empty.
bool board_text_present(board_text which);
// Copies it to the end of out; a read that fails counts as a bundle write
// error.
void board_text_copy(board_text which, dstream *out);
// The text as a file of a format's packet directory (packet_file_create),
// under the name its readers offer; false, and no file, when there is no
// such text.
bool board_text_file(board_text which, const char *name1, const char *file);
// The scratch files are closed (the end of the pack).
void board_texts_close();

/* area_rules.cpp */
// What the caller may do in an area, as every format tells his reader and
// the reply import holds him to.
struct area_rules {
    bool readable;              // open to him (the security checks passed)
    bool subscribed;            // one of this call's groups: its new mail is packed
    bool writable;              // a reply to it is posted
    bool netmail;               // the board's netmail area: every message private
    bool echo;                  // AREAS.BBS names it: the network carries it
    bool private_allowed;       // a private reply is posted: not in an echo area, whose mail goes
                                // to every system of the network whatever its private bit says
};
area_rules offline_area_rules(int area);

/* packet_files.cpp */
// A format's packet directory: `name1` with the node character in place of
// its "1" (TWKQWK1), in the SysOpOut directory when one is in force.
void packet_dir_name(char *out, size_t size, const char *name1, const char *where);
// The archiver's pattern for the directory's files ("TWKQWK1\*.*").
void packet_dir_pattern(char *out, size_t size, const char *name1);
// Makes the directory and empties it of what an earlier run that died left
// there (the archiver's pattern takes every file in it); false counts as a
// bundle write error.
bool packet_dir_make(const char *name1);
// A file of the directory created for writing; nullptr counts as a bundle
// write error.
dstream *packet_file_create(const char *name1, const char *file);
// Closes a packet file; a write that failed on the way counts as an error.
void packet_file_close(dstream *f);
// The directory in the door's own directory, with every file in it.
void packet_dir_remove(const char *name1);
// Every file of a directory, and the directory itself when asked.
void empty_directory(const char *dir, bool remove_dir);
// A scratch file of the node's (TWKTMPn\file, in the door's directory,
// never packed), created empty for writing and reading back; nullptr when
// it cannot be made.  The scratch directory goes at the end of the pack and
// at the end of the run.
dstream *scratch_create(const char *file);
void scratch_remove();
