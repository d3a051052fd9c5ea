/*
 * Holds the JavaScript the native side runs in the page and builds the calls that carry data into
 * it. Outside values enter a built script as JSON literals from scriptJSON, not as raw text.
 * finishEntry encodes one answer, and finishScript joins such entries into one call of the
 * function that answerInitScript defines.
 */
#include "bridge/bridge_scripts.h"

#include <nlohmann/json.hpp>

namespace talvek {

// Byte 6 gets 4 as its high hex digit (0xAB becomes 0x4B) and byte 8 gets 10 as its top two bits
// (0xFF becomes 0xBF). padStart keeps a byte below 16 two digits wide.
const std::string_view desktopInitScript =
    "if(!crypto.randomUUID)crypto.randomUUID=()=>{const "
    "b=crypto.getRandomValues(new Uint8Array(16));b[6]=(b[6]&15)|64;b[8]=(b[8]&63)|128;const "
    "h=Array.from(b,v=>v.toString(16).padStart(2,'0'));return "
    "h.slice(0,4).join('')+'-'+h.slice(4,6).join('')+'-'+h.slice(6,8).join('')+'-'+h.slice(8,"
    "10).join('')+'-'+h.slice(10).join('');};window.TALVEK_DESKTOP=true;";

// A property defined with a value alone is neither writable nor configurable.
const std::string_view answerInitScript =
    "Object.defineProperty(window,'__talvekFinish',{value:a=>{for(let n=0;n<a.length;n++){"
    "try{window.__posFinish(a[n][0],a[n][1])}catch(e){}}}});";

const std::string_view interfaceStatusInitScript =
    "document.addEventListener('DOMContentLoaded',()=>requestAnimationFrame(()=>"
    "requestAnimationFrame(()=>window.posSend('ui-ready','desktop-ui-ready',null))));"
    "window.addEventListener('error',e=>window.posSend('ui-error','desktop-ui-error',{message:"
    "e.message}));";

const std::string_view unlockScript = "window.TALVEKAppClose?.unlock()";

std::string finishEntry(std::string_view id, const jsonValue& answer) {
  return "[" + scriptJSON(nlohmann::json(std::string(id))) + "," +
         scriptJSON(nlohmann::json(answer)) + "]";
}

// Entries go in as they are, so each must already be encoded; an empty list gives a call that
// delivers nothing.
std::string finishScript(const std::vector<std::string>& entries) {
  std::string script = "window.__talvekFinish([";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) script += ',';
    script += entries[i];
  }
  return script + "])";
}

// Calling prepare inside a then turns a missing TALVEKAppClose or a throw into a rejection, which
// is reported as the error; success reports an empty one.
std::string closeScript(std::string_view choice, std::string_view token) {
  nlohmann::json request = {{"choice", std::string(choice)}, {"token", std::string(token)}};
  return "(()=>{const p=" + scriptJSON(request) +
         ";const report=error=>window.posRequest('desktop-close-result',{token:p.token,error})"
         ".catch(()=>{});Promise.resolve().then(()=>window.TALVEKAppClose.prepare(p.choice))"
         ".then(()=>report('')).catch(error=>report(error.message||'Receipt drafts could not "
         "finish saving.'));})()";
}

}  // namespace talvek
