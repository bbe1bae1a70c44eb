/*
 * Drives and inspects X windows by running command-line tools and reading what they print. Window
 * methods build an argument list, Display adds the network namespace prefix and the environment,
 * and most calls go through helper(), which turns a failed tool into an error result. Visibility
 * checks and window searches run their tools directly instead, because there a failure is an
 * answer: not visible, or nothing found. Requests such as resize() and close() only ask the window
 * manager, so callers follow them with wait_for_geometry() or wait_until_gone().
 */
#include "harness/x11.h"

#include <cstdio>
#include <sstream>

namespace e2e {

namespace {

std::string hex_id(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// The number after `label` in xwininfo's output, e.g. "  Width: 1440".
std::optional<int> field(const std::string& text, const std::string& label) {
    // The first match counts, and stoi skips the blanks after the label and stops at the first
    // non-digit.
    const auto at = text.find(label);
    if (at == std::string::npos) return std::nullopt;
    try {
        return std::stoi(text.substr(at + label.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

double Image::share_of(Rgb colour) const {
    // Avoids 0/0, which would yield NaN.
    if (pixels.empty()) return 0;
    size_t count = 0;
    for (const auto& p : pixels) count += p == colour;
    return static_cast<double>(count) / static_cast<double>(pixels.size());
}

fw::Result<Image> parse_ppm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    if (magic != "P6" || width <= 0 || height <= 0 || maxval != 255)
        return fw::error("not a binary PPM image with 8-bit channels");
    in.get();  // the single whitespace byte before the pixels
    const size_t offset = static_cast<size_t>(in.tellg());
    // Widened before multiplying, since three bytes per pixel can exceed int for large dimensions.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // A 2x1 image with the 11-byte header "P6\n2 1\n255\n" needs 11 + 6 = 17 bytes. Bytes beyond
    // that are ignored.
    if (bytes.size() < offset + size) return fw::error("PPM image is shorter than its size says");
    Image image{width, height, {}};
    image.pixels.reserve(size / 3);
    for (size_t i = offset; i < offset + size; i += 3)
        image.pixels.push_back({static_cast<std::uint8_t>(bytes[i]),
                                static_cast<std::uint8_t>(bytes[i + 1]),
                                static_cast<std::uint8_t>(bytes[i + 2])});
    return image;
}

std::vector<std::string> Display::command(std::vector<std::string> argv) const {
    if (netns.empty()) return argv;
    std::vector<std::string> full = {"ip", "netns", "exec", netns};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

std::vector<std::string> Display::env() const {
    // The C locale keeps the tools' messages in English, which geometry() and visible() search
    // for.
    return {"DISPLAY=" + name, "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG=C.UTF-8"};
}

fw::Result<std::string> Window::helper(std::vector<std::string> argv) const {
    return check_command(m_display.command(std::move(argv)), m_display.env());
}

fw::Result<std::string> Window::title() const {
    auto text = FW_TRY(helper({"xdotool", "getwindowname", std::to_string(m_id)}));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

fw::Result<Geometry> Window::geometry() const {
    const auto text = FW_TRY(helper({"xwininfo", "-id", hex_id(m_id)}));
    // xwininfo also prints a "Relative upper-left" pair, so the labels need the word "Absolute" to
    // get screen coordinates.
    auto x = field(text, "Absolute upper-left X:");
    auto y = field(text, "Absolute upper-left Y:");
    auto width = field(text, "Width:");
    auto height = field(text, "Height:");
    if (!x || !y || !width || !height)
        return fw::error("cannot read the geometry of window " + hex_id(m_id) + " from: " + text);
    return Geometry{*x, *y, *width, *height};
}

fw::Result<std::string> Window::property(const std::string& name) const {
    return helper({"xprop", "-id", hex_id(m_id), name});
}

fw::Result<void> Window::resize(int width, int height) const {
    // The -e value is gravity,x,y,width,height, where -1 leaves a position as it is: 1000 by 640
    // becomes "0,-1,-1,1000,640". With -i, wmctrl takes the window as an id rather than a title.
    FW_TRY(helper({"wmctrl", "-i", "-r", hex_id(m_id), "-e",
                   "0,-1,-1," + std::to_string(width) + "," + std::to_string(height)}));
    return fw::ok();
}

fw::Result<Geometry> Window::wait_for_geometry(
    const std::function<bool(const Geometry&)>& condition,
    std::chrono::milliseconds timeout) const {
    fw::Result<Geometry> last = fw::error("no geometry read");
    wait_until(
        [&] {
            // Kept outside the lambda so that a timeout still yields the last reading or its
            // error. A successful result therefore does not prove that the condition held.
            last = geometry();
            return last.ok() && condition(*last);
        },
        timeout);
    return last;
}

fw::Result<void> Window::close() const {
    FW_TRY(helper({"wmctrl", "-i", "-c", hex_id(m_id)}));
    return fw::ok();
}

fw::Result<void> Window::activate() const {
    FW_TRY(helper({"xdotool", "windowactivate", "--sync", std::to_string(m_id)}));
    return fw::ok();
}

fw::Result<void> Window::key(const std::string& keys) const {
    // No window id is passed, so the strokes go to whichever window has the focus; call activate()
    // first.
    FW_TRY(helper({"xdotool", "key", "--clearmodifiers", keys}));
    return fw::ok();
}

fw::Result<void> Window::click(int x, int y, int button) const {
    // One xdotool run does both steps, and --sync holds back the click until the pointer has
    // moved.
    FW_TRY(helper({"xdotool", "mousemove", "--window", std::to_string(m_id), "--sync",
                   std::to_string(x), std::to_string(y), "click", std::to_string(button)}));
    return fw::ok();
}

fw::Result<void> Window::wait_until_gone(std::chrono::milliseconds timeout) const {
    if (wait_until([&] { return !visible(); }, timeout)) return fw::ok();
    return fw::error("window " + hex_id(m_id) + " was still shown after " +
                     std::to_string(timeout.count()) + " ms");
}

fw::Result<Image> Window::capture() const {
    const auto bytes =
        FW_TRY(helper({"import", "-silent", "-window", hex_id(m_id), "-depth", "8", "ppm:-"}));
    return parse_ppm(bytes);
}

fw::Result<void> Window::screenshot(const std::filesystem::path& path) const {
    FW_TRY(helper({"import", "-silent", "-window", hex_id(m_id), path.string()}));
    return fw::ok();
}

bool Window::visible() const {
    auto text = run_command(m_display.command({"xwininfo", "-id", hex_id(m_id)}), m_display.env());
    // A destroyed window makes xwininfo fail, and an unmapped one reports "IsUnMapped"; both count
    // as not visible.
    return text.ok() && text->status == 0 && text->out.find("IsViewable") != std::string::npos;
}

namespace {

std::vector<unsigned long> search(const Display& display,
                                  const std::vector<std::string>& criteria) {
    std::vector<std::string> argv = {"xdotool", "search", "--onlyvisible"};
    argv.insert(argv.end(), criteria.begin(), criteria.end());
    std::vector<unsigned long> ids;
    // The exit status is left unchecked because xdotool also exits non-zero when nothing matches,
    // which here is just an empty list.
    auto output = run_command(display.command(argv), display.env());
    if (!output.ok()) return ids;
    std::istringstream lines(output->out);
    unsigned long id = 0;
    while (lines >> id) ids.push_back(id);
    return ids;
}

// The title as an anchored POSIX extended regular expression, as xdotool's --name takes it.
std::string exact_pattern(const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        // Escapes the operators so that they match literally: "Save (1)" becomes "^Save \(1\)$".
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

}  // namespace

std::vector<unsigned long> visible_windows_titled(const Display& display, const std::string& title,
                                                  TitleMatch match) {
    // A Pattern title goes in unanchored, so "Velmora" also finds a longer title containing it.
    return search(display, {"--name", match == TitleMatch::Exact ? exact_pattern(title) : title});
}

std::vector<unsigned long> visible_windows_of(const Display& display, pid_t pid) {
    return search(display, {"--pid", std::to_string(pid)});
}

}  // namespace e2e
