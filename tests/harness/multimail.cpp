// MultiMail in tmux for end-to-end tests; see multimail.h.
#include "tests/harness/multimail.h"
#include "tests/harness/call_harness.h"
#include "tools/bbs_writer.h"
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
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

reader_screen::reader_screen() : dir(bbs_make_temp_dir("twkmm")) {}
reader_screen::~reader_screen() {
    stop();
    bbs_remove_dir(dir);
}

std::string reader_screen::tmux(const std::string &args) const {
    return "tmux -S " + shell_quoted(socket) + " " + args;
}

bool reader_screen::start(const std::string &args) {
    stop();
    socket = dir + "/tmux" + std::to_string(++runs) + ".sock";
    // exec: the pane's process is mm itself, so its end can be waited for.
    std::string cmd = "exec env HOME=" + shell_quoted(dir) + " TERM=xterm LANG=C mm " + args;
    if (std::system(tmux("new-session -d -s mm -x 80 -y 25 " + shell_quoted(cmd)).c_str()) != 0) return false;
    // Empty when mm has ended already (its server then goes down by itself).
    std::istringstream ids(command_output(tmux("display-message -p -t mm '#{pid} #{pane_pid}' 2>/dev/null")));
    ids >> server_pid >> reader_pid;
    return true;
}

// A process that has ended (a zombie too: the server is no child of ours,
// and mm's parent is the server).
static bool process_gone(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
}

// Waits for one of this run's processes to end; one that hangs is killed.
static void wait_gone(long pid) {
    if (pid <= 0) return;
    for (int waited = 0; waited < 2 * reader_screen::wait_ms && !process_gone(pid); waited += 20) {
        if (waited == reader_screen::wait_ms) kill(pid_t(pid), SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void reader_screen::stop() {
    if (runs == 0) return;
    if (std::system((tmux("kill-server") + " 2>/dev/null").c_str()) != 0) {}     // gone already
    wait_gone(reader_pid);
    wait_gone(server_pid);
    reader_pid = server_pid = 0;
}

bool reader_screen::running() const {
    return !command_output(tmux("has-session -t mm 2>/dev/null && echo up")).empty();
}

std::string reader_screen::screen(bool attributes) const {
    // Nothing (and no word on standard error) once the run has ended.
    return command_output(tmux(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t mm 2>/dev/null"));
}

void reader_screen::keys(const std::string &k) const {
    if (std::system(tmux("send-keys -t mm " + k).c_str()) != 0) return;
}

bool reader_screen::wait_until(const std::function<bool()> &ok, int ms) const {
    for (int waited = 0; waited < ms; waited += 50) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ok();
}

bool reader_screen::wait_for(const std::string &text, int ms) const {
    return wait_until([&] { return screen().find(text) != std::string::npos; }, ms);
}

std::string reader_screen::highlighted() const {
    std::istringstream in(screen(true));
    for (std::string line; std::getline(in, line);)
        if (line.find("\x1b[7m") != std::string::npos || line.find("\x1b[0;7m") != std::string::npos) return line;
    return "";
}

bool reader_screen::highlight(const std::string &text, bool up) const {
    std::string row;
    if (!wait_until([&] { return !(row = highlighted()).empty(); })) return false;
    for (int i = 0; i < 30; i++) {
        if (row.find(text) != std::string::npos) return true;
        std::string before = row;
        keys(up ? "Up" : "Down");
        // The bar stays put at the end of the list: then the wait fails.
        if (!wait_until([&] { return (row = highlighted()) != before && !row.empty(); })) return false;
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

bool reader_screen::set_up(const std::string &text) {
    if (!first_run()) return false;
    mkdir(reply_dir().c_str(), 0755);
    std::string body = dir + "/reply-text";
    std::ofstream(body) << text;
    std::string editor = dir + "/editor.sh";
    // A second's pause: MultiMail judges a letter by its file time.  The
    // byte left in editor-runs afterwards tells the harness it has run.
    std::ofstream(editor) << "#!/bin/sh\nsleep 1\ncat " << shell_quoted(body) << " >> \"$1\"\nprintf x >> "
                          << shell_quoted(dir + "/editor-runs") << "\n";
    chmod(editor.c_str(), 0755);
    return edit_rc(dir + "/.mmailrc", editor, reply_dir());
}

long reader_screen::editor_runs() const {
    struct stat st;
    return stat((dir + "/editor-runs").c_str(), &st) == 0 ? long(st.st_size) : 0;
}

static bool shows(const std::string &screen, const std::string &text) { return screen.find(text) != std::string::npos; }

// After the letter's header box: the private question when the area asks
// it (No, the default, or Yes), the editor run, and perhaps "Cancel this
// letter?" (No).  While the editor runs the pane shows the terminal's normal
// screen, so the letter's screen is waited for only once it has ended.
bool reader_screen::finish_letter(long edits, bool make_private) const {
    if (!wait_until([&] { return editor_runs() > edits || shows(screen(), "Make letter private?"); })) return false;
    if (editor_runs() == edits) {
        keys(make_private ? "y" : "Enter");
        if (!wait_until([&] { return editor_runs() > edits; })) return false;
    }
    for (int i = 0; i < 3; i++) {
        std::string s;
        if (!wait_until([&] {
                s = screen();
                return shows(s, "Cancel this letter?") ||
                       ((shows(s, "Stat:") || shows(s, area_list)) && !shows(s, "private?"));
            }))
            return false;
        if (!shows(s, "Cancel this letter?")) return true;
        keys("n");
        if (!wait_until([&] { return !shows(screen(), "Cancel this letter?"); })) return false;
    }
    return false;
}

// The reply dialogue as MultiMail 0.52 runs it: the area chooser (current
// area highlighted), the From/To/Subj box, then the rest of the letter.
bool reader_screen::write_reply(bool make_private) const {
    keys("r");
    if (!wait_for("Reply goes to area:")) return false;
    keys("Enter");
    if (!wait_for("Subj: Re:")) return false;
    long edits = editor_runs();
    keys("Enter");
    return finish_letter(edits, make_private);
}

// E opens the box on its subject; Up goes to the To field, where typing
// replaces the "All" offered.
bool reader_screen::write_letter(const std::string &to, const std::string &subject) const {
    keys("E");
    if (!wait_for("Subj:")) return false;
    type(subject);
    if (!wait_for("Subj: " + subject)) return false;
    keys("Up");
    type(to);
    if (!wait_for("To: " + to.substr(0, 60))) return false;
    keys("Enter");
    long edits = editor_runs();
    keys("Enter");
    return finish_letter(edits);
}

void reader_screen::type(const std::string &text) const {
    if (std::system(tmux("send-keys -t mm -l " + shell_quoted(text)).c_str()) != 0) return;
}

bool reader_screen::show_list(const std::string &title) const {
    for (int i = 0; i < 3; i++) {
        if (wait_until([&] { return shows(screen(), title.c_str()); }, 2000)) return true;
        keys("L");
    }
    return wait_for(title);
}

// Q backs out of the letter, the letter list and the area list; leaving
// the area list writes the reply packet (AutoSaveReplies) and ends the run.
// Each q waits for the screen it leads to.  No key may go while mm packs
// the replies: its archiver runs on the terminal's normal screen, where a
// key is only echoed.
bool reader_screen::leave_packet() const {
    struct step { const char *on, *leads_to; };     // leads_to null: the end of the run
    static const step steps[] = {{"Stat:", "Msg#  From"}, {"Msg#  From", area_list}, {area_list, nullptr}};
    for (const step &st : steps) {
        if (!running()) return true;
        if (!shows(screen(), st.on)) continue;
        keys("q");
        if (!wait_until([&] { return !running() || (st.leads_to && shows(screen(), st.leads_to)); })) return false;
    }
    return wait_until([&] { return !running(); });
}

bool reader_screen::set_subscribed(const std::string &title, bool on) const {
    if (!highlight(title)) return false;
    keys(on ? "S" : "U");
    std::regex marked(std::string(on ? "\\+" : "-") + " +[0-9A-Za-z_]+  " + title);
    return wait_until([&] { return std::regex_search(screen(), marked); });
}

std::string reader_screen::reply_packet() const {
    std::string name = command_output("ls " + shell_quoted(reply_dir()));
    name = name.substr(0, name.find('\n'));
    return name.empty() ? "" : reply_dir() + "/" + name;
}
