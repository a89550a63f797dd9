// Built for x86-64 Windows only, where the compiler's exceptions travel as
// structured exceptions (SEH). The build links every program with
// --wrap=_Unwind_Resume_or_Rethrow, so the rethrow of `throw;` comes here.
//
// Why: a failure that nobody catches must end in std::terminate, where the
// application shows its error dialog. A first throw gets there. A rethrow
// does not: when the system finds no handler for it, the runtime's own
// _Unwind_Resume_or_Rethrow aborts instead of returning, and the process
// ends with status 3 and no dialog. A form whose construction fails is
// rethrown by CreateForm, so this is the path of a missing form description.
// Raising it afresh is what the rethrow does anyway; that call returns when
// nothing caught it, and the C++ runtime goes on to std::terminate.

#include <unwind.h>

extern "C" {

_Unwind_Reason_Code __real__Unwind_Resume_or_Rethrow(_Unwind_Exception* Exception);

_Unwind_Reason_Code __wrap__Unwind_Resume_or_Rethrow(_Unwind_Exception* Exception) {
    // private_[0] holds the stop function of a forced unwind (thread exit);
    // that one stays with the runtime.
    if (Exception->private_[0] == 0) return _Unwind_RaiseException(Exception);
    return __real__Unwind_Resume_or_Rethrow(Exception);
}

} // extern "C"
