/*
 * Sets up at-spi in a sandbox and reads a program's accessible objects through a separate reader
 * command. start() brings up a session bus, then the at-spi launcher on it, and returns once the
 * root window names the accessibility bus. read() turns the reader's tab-separated output into a
 * flat list in which depth alone tells parent from child, and the wait_for() overloads repeat
 * read() until a condition holds or time runs out. The object keeps a pointer to the sandbox,
 * which must outlive it.
 */
#include "harness/accessibility.h"

#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    // getline yields nothing after a trailing separator: "a\t" gives only "a". Adding the empty
    // field keeps the count at separators plus one, which parse_tree() relies on.
    if (!line.empty() && line.back() == separator) fields.emplace_back();
    return fields;
}

// The fields are depth, role, name, text, showing and four extents:
// "2\tlabel\tOK\tOK\t1\t10\t20\t80\t24" is a shown label at depth 2. The depth and the extents
// must be numbers, as stoi throws on anything else.
std::vector<Accessible> parse_tree(const std::string& out) {
    std::vector<Accessible> tree;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = split(line, '\t');
        // Guards the indexes up to f[8], and drops lines that are not records, such as the pieces
        // of a text with a line break in it.
        if (f.size() != 9) continue;
        tree.push_back(Accessible{
            std::stoi(f[0]), f[1], f[2], f[3], f[4] == "1",
            Geometry{std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8])}});
    }
    return tree;
}

// Lists the tree for failure messages. Objects with neither name nor text are left out, but their
// children keep their own depth, so the indentation can jump by more than one level.
std::string describe(const std::vector<Accessible>& tree) {
    std::string out;
    for (const Accessible& a : tree) {
        if (a.name.empty() && a.text.empty()) continue;
        out += std::string(std::size_t(a.depth) * 2, ' ') + a.role + " \"" + a.name + "\"";
        if (!a.text.empty() && a.text != a.name) out += " text \"" + a.text + "\"";
        out += "\n";
    }
    return out;
}

}  // namespace

// `showing` is not looked at, so hidden objects match too. An empty `text` matches objects of the
// role that lack a name or a text.
std::vector<Accessible> find_accessible(const std::vector<Accessible>& tree,
                                        const std::string& role, const std::string& text) {
    std::vector<Accessible> found;
    for (const Accessible& a : tree)
        if (a.role == role && (a.name == text || a.text == text)) found.push_back(a);
    return found;
}

fw::Result<AccessibilityBus> AccessibilityBus::start(Sandbox& sandbox) {
    if (sandbox.display().empty())
        return fw::error("the accessibility bus needs the sandbox's X display");
    const fs::path folder = sandbox.root() / "accessibility";
    const fs::path socket = folder / "session-bus";
    const std::string address = "unix:path=" + socket.string();
    // No service folders: nothing on this bus is started on demand.
    const fs::path config = folder / "session-bus.conf";
    FW_TRY(write_file(
        config,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>" +
            address +
            "</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\"><allow "
            "send_destination=\"*\"/><allow receive_sender=\"*\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n"));
    // The launcher below connects to this bus, so the socket must exist before it starts.
    FW_TRY(sandbox.start("/usr/bin/dbus-daemon", {"--nofork", "--config-file=" + config.string()}));
    std::error_code ec;
    if (!wait_until([&] { return fs::exists(socket, ec); }, 30s))
        return fw::error("the session bus for the accessibility bus did not start");
    // The launcher starts the accessibility bus (whose registry starts on demand) and names it in
    // the root window's AT_SPI_BUS property.
    FW_TRY(sandbox.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"},
                         {"DBUS_SESSION_BUS_ADDRESS=" + address}));
    // The launcher sets the property some time after it starts. Until then xprop prints a message
    // without an address, so the check looks for "unix:" and not just for a successful exit.
    const std::vector<std::string> property =
        sandbox.display().command({"xprop", "-root", "AT_SPI_BUS"});
    const bool named = wait_until(
        [&] {
            const auto out = run_command(property, sandbox.display().env());
            return out.ok() && out->out.find("unix:") != std::string::npos;
        },
        30s);
    if (!named) return fw::error("the accessibility bus was not named on the display");
    return AccessibilityBus(sandbox, address);
}

// Takes one snapshot without waiting. Output without a usable record gives an empty list, not an
// error.
fw::Result<std::vector<Accessible>> AccessibilityBus::read(pid_t pid) const {
    const CommandOutput out = FW_TRY(
        run_command(m_sandbox->display().command({VARA_E2E_ACCESSIBLE_PATH, std::to_string(pid)}),
                    m_sandbox->display().env()));
    if (out.status != 0)
        return fw::error(out.err.empty() ? "the accessible objects could not be read" : out.err);
    return parse_tree(out.out);
}

fw::Result<std::vector<Accessible>> AccessibilityBus::wait_for(
    pid_t pid, const std::string& what,
    const std::function<bool(const std::vector<Accessible>&)>& condition,
    std::chrono::milliseconds timeout) const {
    // Lives outside the lambda so that the outcome of the last poll is left for the return value
    // or the message. A failed read counts as not yet, and the && keeps `condition` from seeing
    // it. After a timeout the error says whether the last read failed or the objects were read but
    // did not satisfy the condition.
    fw::Result<std::vector<Accessible>> last = fw::error("nothing was read");
    if (wait_until([&] { return (last = read(pid)).ok() && condition(*last); }, timeout))
        return last;
    if (!last) return fw::error("waiting for " + what + ": " + last.error());
    return fw::error("waiting for " + what + "; the program shows:\n" + describe(*last));
}

// Yields the whole tree, not just the match; find_accessible() with the same role and text picks
// the object out.
fw::Result<std::vector<Accessible>> AccessibilityBus::wait_for(
    pid_t pid, const std::string& role, const std::string& text,
    std::chrono::milliseconds timeout) const {
    return wait_for(
        pid, role + " \"" + text + "\"",
        [&](const std::vector<Accessible>& tree) {
            return !find_accessible(tree, role, text).empty();
        },
        timeout);
}

}  // namespace e2e
