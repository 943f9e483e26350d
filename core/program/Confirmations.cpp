/*
 * Asks the Yes/No confirmation through Prompt. Closing is checked before the setting is read, so a
 * closing program answers No even when the questions are off; with them off, the answer is Yes.
 */
#include "core/program/Confirmations.h"

#include "core/program/ProgramSettings.h"

namespace Confirmations {

bool Wanted() { return ProgramSettings().UseConfirmations(); }

Prompt::Answer AskToConfirm(std::string_view question, std::string_view caption, Prompt::Kind kind,
                            int defaultButton) {
    if (Prompt::Closing()) return Prompt::Answer::No;
    if (!Wanted()) return Prompt::Answer::Yes;
    return Prompt::Ask(question, caption, Prompt::Buttons::YesNo, kind, defaultButton);
}

}  // namespace Confirmations
