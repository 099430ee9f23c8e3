/*
 * Carries calls and events between the page and the native side as JSON. A call leaves the
 * injected script with a fresh id, is checked by parse_page_call, and is settled by the text
 * resolve_script builds for the same id. Events go one way, through dispatch_script, to the
 * handlers registered for that name. The scripts built here rely on the bridge being in the page
 * already.
 */
#include "shell/page_bridge.h"

namespace korvenal::shell {
namespace {

// window.__KORVENAL__ is the page's way in (invoke, listen); __KORVENAL_INTERNALS__ is how the
// native side answers calls and delivers events. Both are fixed before any page script runs.
constexpr std::string_view kScript = R"JS((() => {
  if (window.__KORVENAL__) return;
  const post = (text) => { POST_MESSAGE; };
  let nextCall = 1;
  let nextListener = 1;
  const pending = new Map();
  const listeners = new Map();
  const invoke = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      post(JSON.stringify({ id, method, params }));
    });
  // The handler is live from the call on, so an event sent while the listen call is being
  // answered still reaches it; a refused listen takes it back.
  const listen = async (event, handler) => {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    const forEvent = listeners.get(event);
    forEvent.set(id, handler);
    try {
      await invoke('plugin:event|listen', { event });
    } catch (error) {
      forEvent.delete(id);
      throw error;
    }
    return () => {
      if (forEvent.delete(id)) invoke('plugin:event|unlisten', { event }).catch(() => {});
    };
  };
  const internals = {
    resolve(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      (ok ? call.resolve : call.reject)(value);
    },
    dispatch(event, payload) {
      const forEvent = listeners.get(event);
      if (!forEvent) return;
      for (const handler of [...forEvent.values()]) {
        try { handler(payload); } catch (e) { console.error(e); }
      }
    },
  };
  const define = (name, value) =>
    Object.defineProperty(window, name, { value: Object.freeze(value), writable: false, configurable: false });
  define('__KORVENAL__', { invoke, listen });
  define('__KORVENAL_INTERNALS__', internals);
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (e.target.closest('button, a, input, textarea, select, [contenteditable]')) return;
    if (!e.target.closest('[DRAG_ATTRIBUTE]')) return;
    e.preventDefault();
    invoke('plugin:window|start_dragging').catch(() => {});
  });
})();
)JS";

// Replaces the first occurrence only. The text has to contain it, as std::string::replace throws
// when find returns npos.
void replace(std::string& text, std::string_view what, std::string_view with) {
  text.replace(text.find(what), what.size(), with);
}

}  // namespace

std::string page_bridge_script(std::string_view post_message) {
  std::string script(kScript);
  // The template must keep each placeholder exactly once, since a second one would stay in the
  // script as it is.
  replace(script, "POST_MESSAGE", post_message);
  replace(script, "DRAG_ATTRIBUTE", kDragRegionAttribute);
  return script;
}

// Once the id has been read, errors carry it, so that the waiting promise can be rejected; before
// that there is no call to answer.
std::expected<PageCall, BadCall> parse_page_call(std::string_view message) {
  // With exceptions off, malformed text gives a discarded value, which the object test below
  // refuses.
  auto json = Json::parse(message, nullptr, false);
  if (!json.is_object()) return std::unexpected(BadCall{std::nullopt, "a call must be an object"});
  auto id = json.find("id");
  // The bridge counts up from 1; -1, 1.5 and "1" are all refused.
  if (id == json.end() || !id->is_number_unsigned()) {
    return std::unexpected(BadCall{std::nullopt, "a call needs a numeric id"});
  }
  auto number = id->get<std::uint64_t>();
  auto method = json.find("method");
  if (method == json.end() || !method->is_string()) {
    return std::unexpected(BadCall{number, "a call needs a method name"});
  }
  // Missing params become an empty object, but an explicit null is kept and refused below.
  Json params = json.value("params", Json::object());
  if (!params.is_object()) {
    return std::unexpected(
        BadCall{number, "invalid args for " + method->get<std::string>() + ": expected an object"});
  }
  return PageCall{number, method->get<std::string>(), std::move(params)};
}

// Builds, for example, resolve(7,true,{"a":1}) on the internals object. Dumping as ASCII escapes
// characters beyond it, and invalid UTF-8 is replaced instead of throwing.
std::string resolve_script(std::uint64_t id, bool ok, const Answer& value) {
  return "window.__KORVENAL_INTERNALS__.resolve(" + std::to_string(id) + "," +
         (ok ? "true," : "false,") + value.dump(-1, ' ', true, Answer::error_handler_t::replace) +
         ")";
}

// The event name is dumped as JSON too, so a quote or backslash in it cannot end the string early.
std::string dispatch_script(std::string_view event, const Json& payload) {
  return "window.__KORVENAL_INTERNALS__.dispatch(" +
         Json(event).dump(-1, ' ', true, Json::error_handler_t::replace) + "," +
         payload.dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
}

}  // namespace korvenal::shell
