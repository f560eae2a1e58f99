// Bundle building and transfer: the side files, packing and download, the
// reply upload and the new-files scan.
#pragma once
#include <cstddef>
#include <cstdint>

struct dstream;
struct twk_listing;

/* bundle_files.cpp */
// A bundle file of this node, in the SysOpOut directory when one is in force.
dstream *create_bundle_file(const char *name, const char *mode);
// The closing step: the node's five bundle files go, unless SysOpOut keeps them.
void delete_bundle_files();

/* packet_formats.cpp */
// After the setup file: the packet formats this call offers.
void offer_packet_formats();
// Before the pack: the kind of mail packet it makes (call.pack_kind) and the
// packet it feeds.
void choose_pack_kind();
// A pack of no messages still goes to the caller: a Blue Wave packet of
// areas without mail (his reader takes its list of areas from it).
bool pack_sends_empty();
// Imports the reply packets of every format among the files an upload
// added to \TWK (offline/reply.h: import_replies).
void import_reply_packets(const twk_listing &before, const twk_listing *received = nullptr);

/* side_files.cpp */
bool file_present(const char *name);    // a find-first for a normal file succeeds
void copy_bulletin();
void write_area_list();
void write_user_record();

/* transfer.cpp */
struct transfer_protocol {
    char key;                   // menu key, upper case
    const char *echo;           // sent after the key
    const char *command;        // DSZ's sub-command
};
const transfer_protocol *find_protocol(const transfer_protocol *table, size_t n, uint8_t key);
const char *flow_control_word();    // "both" or "on"
// DSZ's exit status when the caller's program resumed a download at an
// offset (crash recovery) from a copy of its own that this call never sent:
// a failure, and the caller is told to remove that copy.
enum : int { DSZ_RESUMED = 3 };
// DSZ's exit status when a received file's line could not be added to the
// DSZLOG log the door named (a full disk): the files are taken out again,
// the upload failed.
enum : int { DSZ_LOG_NOT_WRITTEN = 4 };
// The error and "Try Again?" after a failed transfer, with the answer's
// echo; `why`, when given, is sent between them.  False only when the
// caller answers N.
bool ask_try_again(const char *why = nullptr);

/* pack_download.cpp */
void pack_and_send();

/* upload.cpp */
bool upload_name_valid(const char *name);
void upload_replies();

/* new_files.cpp */
void new_files_scan();
