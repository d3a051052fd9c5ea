/*
 * Names WebKitGTK and JavaScriptCore functions in one macro list and turns the list into a struct
 * of function pointers that is filled at run time. Types and signatures still come from the
 * library's own header at compile time, while the calls go through the pointers. A caller asks
 * loadWebKit for the struct, checks the result and then calls through its members, so a function
 * has to be in the list before it can be called this way.
 */
#pragma once

#include <webkit2/webkit2.h>

#include "base/error.h"
#include "platform/system_library_linux.h"

namespace talvek {

// The WebKitGTK functions the browser host calls, loaded when the browser starts
// (platform/system_library_linux.h): with its libraries, about ninety, WebKitGTK took
// some 40 ms of every start.
#define TALVEK_WEBKIT_FUNCTIONS(X)                                          \
  X(jsc_value_get_context)                                                  \
  X(jsc_value_new_from_json)                                                \
  X(jsc_value_to_string)                                                    \
  X(webkit_clipboard_permission_request_get_type)                           \
  X(webkit_navigation_action_get_request)                                   \
  X(webkit_navigation_policy_decision_get_navigation_action)                \
  X(webkit_permission_request_allow)                                        \
  X(webkit_policy_decision_ignore)                                          \
  X(webkit_policy_decision_use)                                             \
  X(webkit_response_policy_decision_is_mime_type_supported)                 \
  X(webkit_script_message_reply_return_error_message)                       \
  X(webkit_script_message_reply_return_value)                               \
  X(webkit_security_manager_register_uri_scheme_as_secure)                  \
  X(webkit_settings_new)                                                    \
  X(webkit_settings_set_enable_back_forward_navigation_gestures)            \
  X(webkit_settings_set_enable_developer_extras)                            \
  X(webkit_settings_set_javascript_can_access_clipboard)                    \
  X(webkit_uri_request_get_uri)                                             \
  X(webkit_uri_scheme_request_finish)                                       \
  X(webkit_uri_scheme_request_finish_error)                                 \
  X(webkit_uri_scheme_request_get_uri)                                      \
  X(webkit_user_content_manager_add_script)                                 \
  X(webkit_user_content_manager_new)                                        \
  X(webkit_user_content_manager_register_script_message_handler_with_reply) \
  X(webkit_user_script_new)                                                 \
  X(webkit_user_script_unref)                                               \
  X(webkit_web_context_get_security_manager)                                \
  X(webkit_web_context_new_with_website_data_manager)                       \
  X(webkit_web_context_register_uri_scheme)                                 \
  X(webkit_web_view_evaluate_javascript)                                    \
  X(webkit_web_view_get_type)                                               \
  X(webkit_web_view_get_uri)                                                \
  X(webkit_web_view_get_zoom_level)                                         \
  X(webkit_web_view_load_uri)                                               \
  X(webkit_web_view_set_zoom_level)                                         \
  X(webkit_website_data_manager_new)

// Each member carries the name of the function it points to, so a call reads like a direct one
// with the struct in front. The macros WEBKIT_TYPE_WEB_VIEW and WEBKIT_IS_WEB_VIEW call
// webkit_web_view_get_type directly, which needs the library at link time; a type test without
// that link goes through the listed get_type pointers.
struct webkitLibrary {
  // The list is passed by its bare name, so that TALVEK_LIBRARY_FUNCTIONS can supply the X applied
  // to each entry. A library that has none of the functions is reported as lacking
  // jsc_value_get_context, the first entry.
  TALVEK_LIBRARY_FUNCTIONS(TALVEK_WEBKIT_FUNCTIONS)
};

// Loads WebKitGTK 4.1 the first time and returns its functions, the same ones at every
// later call; fails with the loader's reason when it is missing or lacks one of them.
result<const webkitLibrary*> loadWebKit();

}  // namespace talvek
