/*
 * Maps each run outcome to a short, fixed, lower-case name; the switch covers all twelve outcomes,
 * and anything else gets a fallback name.
 */
#include "isp/Run.h"

namespace isp {

const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Finished: return "finished";
    case Outcome::CannotConnect: return "cannot-connect";
    case Outcome::DataCheckError: return "data-check";
    case Outcome::UserAbort: return "user-abort";
    case Outcome::NotHex: return "not-hex";
    case Outcome::CannotOpen: return "cannot-open";
    case Outcome::WrongChannel: return "wrong-channel";
    case Outcome::ImageRefused: return "image-refused";
    case Outcome::VerifyError: return "verify-error";
    case Outcome::SerialError: return "serial-error";
    case Outcome::NoAnswer: return "no-answer";
    case Outcome::Busy: return "busy";
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to Outcome,
    // so the function never returns null.
    return "unknown";
}

} // namespace isp
