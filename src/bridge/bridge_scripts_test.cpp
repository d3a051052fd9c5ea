/*
 * Compares the scripts character by character with what the page expects, so a change in spacing,
 * member order or escaping fails here. The fixed scripts are checked as whole texts, and the built
 * ones with small inputs whose result can be read off.
 */
#include "bridge/bridge_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace talvek {
namespace {

// The literals are broken at other places than in the source; only the joined text counts.
TEST(BridgeScripts, InitScriptsAreExactlyThePagesContract) {
  EXPECT_EQ(
      desktopInitScript,
      "if(!crypto.randomUUID)crypto.randomUUID=()=>{const b=crypto.getRandomValues(new "
      "Uint8Array(16));b[6]=(b[6]&15)|64;b[8]=(b[8]&63)|128;const h=Array.from(b,v=>v.toString("
      "16).padStart(2,'0'));return h.slice(0,4).join('')+'-'+h.slice(4,6).join('')+'-'+h.slice("
      "6,8).join('')+'-'+h.slice(8,10).join('')+'-'+h.slice(10).join('');};window.TALVEK_"
      "DESKTOP=true;");
  EXPECT_EQ(interfaceStatusInitScript,
            "document.addEventListener('DOMContentLoaded',()=>requestAnimationFrame(()=>"
            "requestAnimationFrame(()=>window.posSend('ui-ready','desktop-ui-ready',null))));"
            "window.addEventListener('error',e=>window.posSend('ui-error','desktop-ui-error',{"
            "message:e.message}));");
  EXPECT_EQ(unlockScript, "window.TALVEKAppClose?.unlock()");
  EXPECT_EQ(answerInitScript,
            "Object.defineProperty(window,'__talvekFinish',{value:a=>{for(let "
            "n=0;n<a.length;n++){try{window.__posFinish(a[n][0],a[n][1])}catch(e){}}}});");
}

// The members already stand in alphabetical order here, so this case does not show the sorting.
TEST(BridgeScripts, CloseScriptCarriesTheChoiceAndToken) {
  EXPECT_EQ(closeScript("discard", "close-12"),
            "(()=>{const p={\"choice\":\"discard\",\"token\":\"close-12\"};const "
            "report=error=>window.posRequest('desktop-close-result',{token:p.token,error}).catch(()"
            "=>{});Promise.resolve().then(()=>window.TALVEKAppClose.prepare(p.choice)).then(()=>"
            "report('')).catch(error=>report(error.message||'Receipt drafts could not finish "
            "saving.'));})()");
}

TEST(BridgeScripts, AnswersAreScriptSafeWithSortedMembers) {
  // The inner object is given as z, a and comes out as a, z, so sorting reaches nested objects; a
  // null member is kept.
  std::string first =
      finishEntry("r1", jsonValue{{"ok", true}, {"result", {{"z", 1}, {"a", nullptr}}}});
  EXPECT_EQ(first, R"(["r1",{"ok":true,"result":{"a":null,"z":1}}])");
  // The byte sequences are U+2028 and U+2029 in UTF-8, line separators that older JavaScript
  // rejects raw inside a string literal. The id is escaped like the answer.
  std::string second = finishEntry("</script>&\xE2\x80\xA8",
                                   jsonValue{{"ok", false}, {"error", "<b>&\xE2\x80\xA9\"'"}});
  // The double quote gets a backslash, while the apostrophe stays as it is, because the literals
  // are double-quoted.
  EXPECT_EQ(second, R"(["\u003c/script\u003e\u0026\u2028",)"
                    R"({"error":"\u003cb\u003e\u0026\u2029\"'","ok":false}])");
  EXPECT_EQ(finishScript({first}), "window.__talvekFinish([" + first + "])");
  EXPECT_EQ(finishScript({first, second}), "window.__talvekFinish([" + first + "," + second + "])");
}

}  // namespace
}  // namespace talvek
