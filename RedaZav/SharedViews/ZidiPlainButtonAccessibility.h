#pragma once

// Our buttons draw their titles themselves, as written: an "&" in
// "Dictation & History" is shown, not taken as a mnemonic mark. Qt's
// accessibility reads every button title as a mnemonic text and drops its
// "&" ("Dictation  History"). install() adds an accessibility factory that
// names such buttons by their title as written; Qt's own buttons (push, tool,
// check and radio buttons, which do draw mnemonics) keep Qt's reading. Roles,
// states and actions stay those of Qt's buttons. An explicit accessible
// name still wins. Call once on the GUI thread, before an assistive
// technology first asks (installing again does nothing).
namespace ZidiPlainButtonAccessibility {

void install();

} // namespace ZidiPlainButtonAccessibility
