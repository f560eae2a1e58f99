// MultiMail in tmux for end-to-end tests; see multimail.h.
#include "tests/harness/multimail.h"
#include "tests/harness/call_harness.h"
#include "tools/bbs_writer.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

// Drives mm through shell commands: an action becomes a tmux command line on a private socket, and
// an observation is a fresh capture of the pane's text. reader_screen owns a temporary directory
// that is both HOME and the place of the socket. set_up has to run before a start that is to write
// replies, because first_run makes the rc file that edit_rc then rewrites. Waiting is polling, and
// a time-out comes back as false.
std::string shell_quoted(const std::string &s) {
    std::string out = "'";
    // A quote inside the text closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool multimail_file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

multimail_temp::multimail_temp() : path(bbs_make_temp_dir("twkmmio")) {}
multimail_temp::~multimail_temp() { bbs_remove_dir(path); }

reader_screen::reader_screen() : dir(bbs_make_temp_dir("twkmm")), socket(dir + "/tmux.sock") {}
reader_screen::~reader_screen() {
    // The server goes first, since kill-server reaches it through the socket inside dir.
    stop();
    bbs_remove_dir(dir);
}

std::string reader_screen::tmux(const std::string &args) const {
    return "tmux -S " + shell_quoted(socket) + " " + args;
}

bool reader_screen::start(const std::string &args) {
    // Quoted twice: dir for the shell that tmux starts, then the whole line for the shell of
    // std::system. args goes in as it stands, so it may hold several words and the caller quotes
    // what needs it.
    std::string cmd = "env HOME=" + shell_quoted(dir) + " TERM=xterm LANG=C mm " + args;
    return std::system(tmux("new-session -d -s mm -x 80 -y 25 " + shell_quoted(cmd)).c_str()) == 0;
}

void reader_screen::stop() const {
    // A failure is ignored: tmux may have ended the server with its last session, and the
    // destructor calls stop again.
    if (std::system((tmux("kill-server") + " 2>/dev/null").c_str()) != 0) return;
}

std::string reader_screen::screen(bool attributes) const {
    // With -e the capture keeps its escape sequences, which highlighted needs; wait_for searches
    // without them, so a colour change cannot split the text.
    return command_output(tmux(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t mm"));
}

void reader_screen::keys(const std::string &k) const {
    if (std::system(tmux("send-keys -t mm " + k).c_str()) != 0) return;
    // Gives the reader time to redraw before the next capture.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

bool reader_screen::wait_for(const std::string &text, int ms) const {
    // Counts the sleeps alone, so the real wait is somewhat longer than ms; with ms 0 the screen
    // is not looked at.
    for (int waited = 0; waited < ms; waited += 100) {
        if (screen().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string reader_screen::highlighted() const {
    std::istringstream in(screen(true));
    for (std::string line; std::getline(in, line);)
        if (line.find("\x1b[7m") != std::string::npos || line.find("\x1b[0;7m") != std::string::npos) return line;
    return "";
}

bool reader_screen::highlight(const std::string &text) const {
    // Looks at 30 rows at most and moves downwards, so the entry must not lie above the current
    // row.
    for (int i = 0; i < 30; i++) {
        if (highlighted().find(text) != std::string::npos) return true;
        keys("Down");
    }
    return false;
}

// The settings replace the lines the first run wrote.
static bool edit_rc(const std::string &rc, const std::string &editor, const std::string &reply_dir) {
    std::ifstream in(rc);
    if (!in) return false;
    std::string out, line;
    while (std::getline(in, line)) {
        // A line without a colon is its own key and passes through; a setting absent from the file
        // is not added.
        std::string key = line.substr(0, line.find(':'));
        if (key == "editor") line = "editor: " + editor;
        else if (key == "UseTaglines") line = "UseTaglines: No";
        else if (key == "ReplyDir") line = "ReplyDir: " + reply_dir;
        else if (key == "AutoSaveReplies") line = "AutoSaveReplies: Yes";
        out += line + "\n";
    }
    std::ofstream(rc) << out;
    return true;
}

bool reader_screen::first_run() {
    if (!start("")) return false;
    bool asked = wait_for("Edit .mmailrc now?");
    // Ends the run with the question unanswered; the rc file stays in dir.
    stop();
    return asked;
}

bool reader_screen::set_up(const std::string &reply_dir, const std::string &text) {
    if (!first_run()) return false;
    // The text travels in a file, so the script needs to quote nothing but a path.
    std::string body = dir + "/reply-text";
    std::ofstream(body) << text;
    std::string editor = dir + "/editor.sh";
    // A second's pause: MultiMail judges a letter by its file time.
    std::ofstream(editor) << "#!/bin/sh\nsleep 1\ncat " << shell_quoted(body) << " >> \"$1\"\n";
    chmod(editor.c_str(), 0755);
    return edit_rc(dir + "/.mmailrc", editor, reply_dir);
}

// The reply dialogue as MultiMail 0.52 runs it: the area chooser (current
// area highlighted), the From/To/Subj box, the private question (No is the
// default), then the editor; after it, perhaps "Cancel this letter?".
bool reader_screen::write_reply() const {
    keys("r");
    if (!wait_for("Reply goes to area:")) return false;
    keys("Enter");
    if (!wait_for("Subj: Re:")) return false;
    keys("Enter");
    if (!wait_for("Make letter private?")) return false;
    keys("Enter");
    // Up to 15 seconds for the editor script. "Stat:" does not count as the end while "private?"
    // is still on screen.
    for (int waited = 0; waited < 15000; waited += 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string s = screen();
        if (s.find("Cancel this letter?") != std::string::npos) keys("n");
        else if (s.find("Stat:") != std::string::npos && s.find("private?") == std::string::npos) return true;
    }
    return false;
}

// Q backs out of the letter, the letter list and the area list; leaving
// the area list writes the reply packet (AutoSaveReplies) and ends the run.
bool reader_screen::leave_packet() const {
    for (int i = 0; i < 8; i++) {
        keys("q");
        for (int waited = 0; waited < 1200; waited += 200) {
            // has-session fails once mm has ended, so echo does not run and the output is empty.
            if (command_output(tmux("has-session -t mm 2>/dev/null && echo up")).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    return false;
}

std::string reader_screen::reply_packet(const std::string &reply_dir) const {
    std::string name = command_output("ls " + shell_quoted(reply_dir));
    name = name.substr(0, name.find('\n'));
    return name.empty() ? "" : reply_dir + "/" + name;
}
