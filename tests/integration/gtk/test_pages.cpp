/*
 * Holds a small set of HTML pages as text, compresses them with Brotli and hands them out as the
 * assets a backend test loads. The first call to test_assets builds the compressed set, which is
 * kept for the rest of the program; later calls make a new fw::Assets from the same entries. Apart
 * from the plain one, the pages talk back by invoking the bridge command "report" with a small
 * object, so a test learns what ran from the reports that arrive.
 */
#include "test_pages.h"

#include <brotli/encode.h>

#include <string>
#include <vector>

namespace {

// Reports a value to the test host through the bridge.
#define REPORT "function report(v){return window.__VARA__.invoke('report',v);}"

struct Page {
    const char* path;
    const char* html;
};

// REPORT is joined to the literals beside it at compile time, so a page without it, such as
// /plain.html, has no report function. In /nav.html the first address is tried at once and the
// second 50 ms later from the same script: the second timer can run only if the first navigation
// did not replace the page.
constexpr Page PAGES[] = {
    {"/index.html",
     "<!doctype html><title>index</title><script>" REPORT "report({page:'index'});</script>"},
    {"/nav.html",
     "<!doctype html><script>" REPORT "report({page:'nav'});"
     "setTimeout(()=>{location.href='vara://localhost/blocked.html';"
     "setTimeout(()=>{location.href='vara://localhost/allowed.html'},50)},0);</script>"},
    {"/blocked.html", "<!doctype html><script>" REPORT "report({page:'blocked'});</script>"},
    {"/allowed.html", "<!doctype html><script>" REPORT "report({page:'allowed'});</script>"},
    {"/opener.html", "<!doctype html><script>" REPORT "const "
                     "w=window.open('vara://localhost/"
                     "popup.html','_blank','left=100,top=120,width=400,height=300');"
                     "report({page:'opener',opened:w!==null});</script>"},
    {"/popup.html", "<!doctype html><script>" REPORT
                    "report({page:'popup',opener:window.opener?window.opener.location.href:null,"
                    "popup_script:String(window.__popup_script)});</script>"},
    {"/media.html",
     "<!doctype html><script>" REPORT "navigator.mediaDevices.getUserMedia({audio:true,video:true})"
     ".then(()=>report({media:'granted'})).catch(e=>report({media:'refused',name:e.name}));</"
     "script>"},
    {"/frames.html",
     "<!doctype html><script>" REPORT "report({frame:'top',init:window.__init===true});</"
     "script><iframe src='vara://localhost/child.html'></iframe>"},
    {"/child.html", "<!doctype html><script>" REPORT
                    "report({frame:'child',init:window.__init===true});</script>"},
    {"/bridge.html",
     "<!doctype html><script>" REPORT "const v=window.__VARA__;"
     "v.invoke('echo',{n:1,s:'x'}).then(v=>report({echo:v}),e=>report({echo_error:String(e)}));"
     "v.invoke('fail').then(v=>report({fail_value:v}),e=>report({fail:e}));"
     "report({page_reaches_handler:typeof(window.webkit&&window.webkit.messageHandlers.vara)});</"
     "script>"},
    {"/events.html",
     "<!doctype html><script>" REPORT
     "window.__VARA__.invoke('listen',{event:'vara-update',handler:m=>report({event:m})})"
     ".then(()=>report({page:'events'}));</script>"},
    {"/leaving.html",
     "<!doctype html><script>" REPORT
     "window.__VARA__.invoke('hold').then(v=>report({late:v}),e=>report({late_error:e}));"
     "report({page:'leaving'});</script>"},
    {"/plain.html", "<!doctype html><title>plain</title><body>plain</body>"},
};

struct Stored {
    std::vector<std::string> paths;
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<fw::AssetEntry> entries;
};

const Stored& stored() {
    static const Stored s = [] {
        Stored out;
        out.paths.reserve(std::size(PAGES));
        out.data.reserve(std::size(PAGES));
        for (const Page& page : PAGES) {
            const std::string html = page.html;
            std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(html.size()));
            // The size goes in as the room in the buffer, Brotli's upper bound for this input, and
            // comes out as the bytes written, to which the buffer is then cut.
            std::size_t size = compressed.size();
            BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                  html.size(), reinterpret_cast<const std::uint8_t*>(html.data()),
                                  &size, compressed.data());
            compressed.resize(size);
            out.paths.emplace_back(page.path);
            out.data.push_back(std::move(compressed));
        }
        // Entries are made in a second loop, when paths and data have their final size, so no
        // growth can move what an entry was made from. Returning the struct does not move those
        // elements either: a moved vector keeps its buffer.
        for (std::size_t i = 0; i < out.paths.size(); ++i)
            out.entries.push_back({out.paths[i], out.data[i]});
        return out;
    }();
    return s;
}

}  // namespace

fw::Assets test_assets() { return fw::Assets(stored().entries); }
