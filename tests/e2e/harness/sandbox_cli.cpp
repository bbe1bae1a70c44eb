// vara-sandbox: runs a program in the end-to-end sandbox from a script.
//
//   vara-sandbox run [options] -- PROGRAM [ARGS...]
//     --returning-user ID    write the first-run marker into $XDG_CONFIG_HOME/ID first
//     --wait-request URL     wait until the test server has received a request for exactly URL
//     --screenshot FILE      once the window shows more than a blank page, save it to FILE
//     --close                then close the window as its title-bar button does, and wait for the
//     exit
//     --use-display DISPLAY  show the window on an existing display instead of Xvfb; waits for the
//                            program to end (the user closes the window)
//     --timeout SECONDS      bound of every wait (default 120)
//     --keep                 keep the sandbox folder (logs, server log) and print where it is
//     --stand-in HOST        serve HOST too, its "/" with a stand-in page that names it (for an
//                            edition whose hosts have no fixture pages); may be repeated
//   vara-sandbox exec -- COMMAND [ARGS...]
//     runs a command inside a fresh sandbox (no display) and prints its output, e.g. curl.
//
// Exit status: the program's own status when it ended, 0 when it was left running and the sandbox
// was torn down after the screenshot, 2 for a usage error, 1 for any other failure.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "harness/sandbox.h"

namespace {

struct Options {
    std::string mode;
    std::string returning_user;
    std::string wait_request;
    std::string screenshot;
    bool close = false;
    std::string use_display;
    int timeout = 120;
    bool keep = false;
    std::vector<std::string> stand_ins;
    std::vector<std::string> command;
};

int usage() {
    std::cerr
        << "usage: vara-sandbox run [--returning-user ID] [--wait-request URL] [--screenshot FILE] "
           "[--close] [--use-display DISPLAY] [--timeout S] [--keep] [--stand-in HOST]... -- "
           "PROGRAM "
           "[ARGS...]\n"
           "       vara-sandbox exec -- COMMAND [ARGS...]\n";
    return 2;
}

bool parse(int argc, char** argv, Options& options) {
    if (argc < 2) return false;
    options.mode = argv[1];
    int i = 2;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--returning-user") {
            if (!value(options.returning_user)) return false;
        } else if (arg == "--wait-request") {
            if (!value(options.wait_request)) return false;
        } else if (arg == "--screenshot") {
            if (!value(options.screenshot)) return false;
        } else if (arg == "--use-display") {
            if (!value(options.use_display)) return false;
        } else if (arg == "--timeout") {
            std::string text;
            if (!value(text)) return false;
            options.timeout = std::atoi(text.c_str());
        } else if (arg == "--close") {
            options.close = true;
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--stand-in") {
            std::string host;
            if (!value(host)) return false;
            options.stand_ins.push_back(host);
        } else {
            return false;
        }
    }
    for (; i < argc; ++i) options.command.emplace_back(argv[i]);
    return (options.mode == "run" || options.mode == "exec") && !options.command.empty() &&
           options.timeout > 0;
}

int fail(const std::string& text) {
    std::cerr << "vara-sandbox: " << text << "\n";
    return 1;
}

// The window counts as painted once its pixels are not all one colour.
bool painted(const e2e::Image& image) {
    return !image.pixels.empty() && image.share_of(image.pixels.front()) < 0.98;
}

// A page for a host without fixtures: it names the host and reports that it painted, as the
// fixture pages of the editions' hosts do.
std::string stand_in_page(const std::string& host) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + host +
           "</title></head>\n<body style=\"font-family: sans-serif; padding: 48px\"><h1>" + host +
           "</h1><p>Stand-in page of the test sandbox.</p>\n"
           "<script>requestAnimationFrame(() => requestAnimationFrame(() => "
           "fetch(\"/__report?event=painted\")));</script></body></html>\n";
}

int run(const Options& options) {
    e2e::SandboxOptions sandbox_options;
    sandbox_options.display = options.use_display.empty();
    for (const std::string& host : options.stand_ins)
        if (std::find(sandbox_options.hosts.begin(), sandbox_options.hosts.end(), host) ==
            sandbox_options.hosts.end())
            sandbox_options.hosts.push_back(host);
    auto created = e2e::Sandbox::create(sandbox_options);
    if (!created.ok()) return fail(created.error());
    e2e::Sandbox& sandbox = **created;
    if (options.keep) sandbox.keep();
    for (const std::string& host : options.stand_ins)
        if (auto served = sandbox.serve(host, "/", {stand_in_page(host), 200, "text/html", {}});
            !served.ok())
            return fail(served.error());
    const std::chrono::milliseconds timeout = std::chrono::seconds(options.timeout);

    if (!options.returning_user.empty())
        if (auto marked = sandbox.mark_returning_user(options.returning_user); !marked.ok())
            return fail(marked.error());

    std::vector<std::string> env;
    if (!options.use_display.empty()) {
        env.push_back("DISPLAY=" + options.use_display);
        if (const char* xauthority = std::getenv("XAUTHORITY"))
            env.push_back(std::string("XAUTHORITY=") + xauthority);
    }
    const std::vector<std::string> args(options.command.begin() + 1, options.command.end());
    auto started = sandbox.start(options.command.front(), args, env);
    if (!started.ok()) return fail(started.error());
    e2e::App& app = **started;
    // Past this point a failure is most often the program's own: its last lines say why.
    const auto fail_with_program = [&](const std::string& text) {
        const std::string said = app.stderr_text();
        const std::size_t from = said.size() > 4000 ? said.find('\n', said.size() - 4000) + 1 : 0;
        std::cerr << "vara-sandbox: " << options.command.front() << " wrote on stderr:\n"
                  << said.substr(from);
        return fail(text);
    };

    if (!options.use_display.empty()) {
        // The user drives the window on the real display; the sandbox lives as long as the program.
        std::cerr << "vara-sandbox: running " << options.command.front()
                  << " against the stand-in servers; "
                  << "close its window to end\n";
        auto status = app.wait_for_exit(std::chrono::hours(24 * 365));
        std::cerr << app.stderr_text();
        return status.ok() ? *status : fail(status.error());
    }

    auto window = app.wait_for_window(timeout);
    if (!window.ok()) return fail_with_program(window.error());
    if (!options.wait_request.empty())
        if (auto request = sandbox.wait_for_url(options.wait_request, timeout); !request.ok())
            return fail_with_program(request.error());
    if (!options.screenshot.empty()) {
        fw::Result<e2e::Image> image = fw::error("no capture yet");
        e2e::wait_until(
            [&] {
                image = window->capture();
                return image.ok() && painted(*image);
            },
            timeout);
        if (!image.ok() || !painted(*image))
            return fail_with_program("the window did not paint the page within " +
                                     std::to_string(options.timeout) + " s");
        if (auto saved = window->screenshot(options.screenshot); !saved.ok())
            return fail_with_program(saved.error());
        std::cerr << "vara-sandbox: screenshot written to " << options.screenshot << "\n";
    }
    if (!options.close) return 0;
    if (auto closed = window->close(); !closed.ok()) return fail_with_program(closed.error());
    auto status = app.wait_for_exit(timeout);
    if (!status.ok()) return fail_with_program(status.error());
    std::cerr << "vara-sandbox: " << options.command.front() << " ended with status " << *status
              << "\n";
    return *status;
}

int exec(const Options& options) {
    e2e::SandboxOptions sandbox_options;
    sandbox_options.display = false;
    auto created = e2e::Sandbox::create(sandbox_options);
    if (!created.ok()) return fail(created.error());
    if (options.keep) (*created)->keep();
    auto output = (*created)->exec(options.command, std::chrono::seconds(options.timeout));
    if (!output.ok()) return fail(output.error());
    std::cout << output->out;
    std::cerr << output->err;
    return output->status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return usage();
    return options.mode == "run" ? run(options) : exec(options);
}
