// The tray service on the real backend: a clear refusal where the desktop has no tray, and a
// status-notifier item on the session bus where a tray host (here a stand-in watcher) runs.

#include "services/tray_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "framework/unsupported.h"
#include "harness.h"
#include "services/menu_service.h"

namespace services_test {
namespace {

using fw::Json;

constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// A private session bus for the test, ended with it.
class PrivateBus {
  public:
    PrivateBus() {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_daemon = fork();
        if (m_daemon == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   ("--print-address=" + fd).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') m_address += c;
        close(fds[0]);
    }
    ~PrivateBus() {
        if (m_daemon > 0) {
            kill(m_daemon, SIGTERM);
            waitpid(m_daemon, nullptr, 0);
        }
    }
    const std::string& address() const { return m_address; }

  private:
    pid_t m_daemon = -1;
    std::string m_address;
};

// Stands in for the desktop's tray host: owns the watcher's name and records the items that
// register.
class Watcher {
  public:
    explicit Watcher(const std::string& address) {
        m_connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!m_connection) return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
        static const GDBusInterfaceVTable vtable = {method_cb, property_cb, nullptr, {}};
        g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    ~Watcher() {
        if (m_connection) g_object_unref(m_connection);
    }

    // The item's property as last read, empty while none has registered; asks for it again. The
    // item answers from this process's event loop, so the question must not wait for it.
    std::string item_text(const std::string& name) {
        if (!m_item_service.empty())
            g_dbus_connection_call(
                m_connection, m_item_service.c_str(), m_item_path.c_str(),
                "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()),
                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, property_read_cb,
                new PropertyRead{m_alive, name});
        return m_properties[name];
    }

  private:
    static void method_cb(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self) {
        auto* watcher = static_cast<Watcher*>(self);
        if (g_str_equal(method, "RegisterStatusNotifierItem")) {
            const gchar* item = nullptr;
            g_variant_get(parameters, "(&s)", &item);
            // An item names either its object path on the sender's connection or its own bus name.
            const bool path = item[0] == '/';
            watcher->m_item_service = path ? sender : item;
            watcher->m_item_path = path ? item : "/StatusNotifierItem";
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* property_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* name, GError**, gpointer) {
        if (g_str_equal(name, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
        if (g_str_equal(name, "ProtocolVersion")) return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
    }

    struct PropertyRead {
        std::weak_ptr<Watcher*> watcher;
        std::string name;
    };
    static void property_read_cb(GObject* connection, GAsyncResult* result, gpointer d) {
        std::unique_ptr<PropertyRead> read(static_cast<PropertyRead*>(d));
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
        auto watcher = read->watcher.lock();
        if (!reply || !watcher) return;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            (*watcher)->m_properties[read->name] = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
    }

    GDBusConnection* m_connection = nullptr;
    std::string m_item_service, m_item_path;
    std::map<std::string, std::string> m_properties;
    std::shared_ptr<Watcher*> m_alive = std::make_shared<Watcher*>(this);
};

class TrayServiceTest : public ServiceHarness {
  protected:
    std::shared_ptr<services::ResourceTable> resources =
        std::make_shared<services::ResourceTable>();
    services::TrayService tray{resources};
    services::MenuService menu{resources};
};

// In order: the process's session bus is the one the first tray icon meets.
TEST_F(TrayServiceTest, RefusedClearlyWithoutBusOrTrayHostThenShownWhereOneRuns) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(run(
        {}, {{"no bus", [] { return true; },
              [&] {
                  const auto answer = call(tray, "new", {{"options", {{"id", "status"}}}});
                  ASSERT_FALSE(answer.ok());
                  EXPECT_EQ(answer.error(),
                            "no system tray is available: the desktop session has no message bus");
              }}}));

    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ASSERT_TRUE(run(
        {}, {{"a bus without tray host", [] { return true; },
              [&] {
                  const auto answer = call(tray, "new", {{"options", {{"id", "status"}}}});
                  ASSERT_FALSE(answer.ok());
                  EXPECT_EQ(
                      answer.error(),
                      "no system tray is available: no status-notifier host runs on the desktop");
              }}}));

    Watcher watcher(bus.address());
    const std::string folder = std::string(getenv("XDG_RUNTIME_DIR")) + "/icons";
    Json rid;
    ASSERT_TRUE(run(
        {},
        {
            {"a tray host", [] { return true; },
             [&] {
                 const Json quit =
                     call(menu, "new",
                          {{"kind", "Menu"},
                           {"options", {{"items", {{{"id", "quit"}, {"text", "Quit"}}}}}}})
                         .value();
                 const auto made = call(
                     tray, "new",
                     {{"options",
                       {{"id", "status"},
                        {"tooltip", "Velmora is running"},
                        {"menu", quit[0]},
                        {"tempDirPath", folder},
                        {"icon", {{"rgba", {0, 128, 255, 255}}, {"width", 1}, {"height", 1}}}}}});
                 ASSERT_TRUE(made.ok()) << made.error();
                 rid = (*made)[0];
                 EXPECT_EQ((*made)[1], "status");
                 EXPECT_EQ(call(tray, "get_by_id", {{"id", "status"}}).value(), rid);
                 EXPECT_EQ(call(tray, "new", {{"options", {{"id", "status"}}}}).error(),
                           "a tray icon with the id `status` exists already");
             }},
            // The tooltip shows as the item's title, which tray hosts show on hover.
            {"the item on the bus",
             [&] {
                 const bool titled = watcher.item_text("Title") == "Velmora is running";
                 return !watcher.item_text("IconName").empty() && titled;
             },
             [&] {
                 const std::string icon = watcher.item_text("IconName");
                 EXPECT_EQ(icon.rfind(folder + "/", 0), 0u) << icon;
                 EXPECT_TRUE(g_file_test(icon.c_str(), G_FILE_TEST_EXISTS)) << icon;
                 EXPECT_TRUE(call(tray, "set_title", {{"rid", rid}, {"title", "Velmora"}}).ok());
                 EXPECT_TRUE(call(tray, "set_visible", {{"rid", rid}, {"visible", false}}).ok());
                 struct Case {
                     std::string operation;
                     Json args;
                     std::string error;
                 };
                 const std::vector<Case> refusals = {
                     {"set_icon_as_template",
                      {{"rid", rid}, {"asTemplate", true}},
                      fw::NOT_SUPPORTED},
                     {"set_icon_with_as_template",
                      {{"rid", rid}, {"icon", nullptr}, {"asTemplate", true}},
                      fw::NOT_SUPPORTED},
                     {"set_show_menu_on_left_click",
                      {{"rid", rid}, {"onLeft", false}},
                      fw::NOT_SUPPORTED},
                     {"set_temp_dir_path",
                      {{"rid", rid}, {"path", "icons"}},
                      "invalid argument \"path\": expected an absolute path"},
                     {"set_icon", {{"rid", rid}, {"icon", {1, 2, 3}}}, "the icon is not an image"},
                     {"set_menu",
                      {{"rid", rid}, {"menu", rid}},
                      "no menu with resource id " + rid.dump()},
                     {"set_visible",
                      {{"rid", rid}},
                      "invalid argument \"visible\": expected true or false"},
                 };
                 for (const Case& c : refusals) {
                     const auto answer = call(tray, c.operation, c.args);
                     ASSERT_FALSE(answer.ok()) << c.operation;
                     EXPECT_EQ(answer.error(), c.error) << c.operation;
                 }
                 EXPECT_TRUE(
                     call(tray, "set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", true}})
                         .ok());
                 // The application's badge shows beside the icon.
                 app->set_badge(fw::AppBadge::of(3));
             }},
            {"the title, the hidden state and the badge on the bus",
             [&] {
                 return watcher.item_text("Title") == "Velmora" &&
                        watcher.item_text("Status") == "Passive" &&
                        watcher.item_text("XAyatanaLabel") == "3";
             },
             [&] { app->set_badge(fw::AppBadge::none()); }},
            {"the badge taken away", [&] { return watcher.item_text("XAyatanaLabel").empty(); },
             [&] {
                 EXPECT_EQ(call(tray, "remove_by_id", {{"id", "status"}}).value(), nullptr);
                 EXPECT_EQ(call(tray, "get_by_id", {{"id", "status"}}).value(), nullptr);
                 EXPECT_EQ(call(tray, "set_title", {{"rid", rid}, {"title", "x"}}).error(),
                           "no tray icon with resource id " + rid.dump());
             }},
        }));
}

}  // namespace
}  // namespace services_test
