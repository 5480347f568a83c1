// Compile-time facts about the shared state that the shell relies on.
#include "state/app_state.h"

#include <type_traits>

namespace state {

// The shell builds the state before the page can call a command and moves
// loaded lists into it whole.
static_assert(std::is_default_constructible_v<AppState>);
static_assert(std::is_nothrow_move_assignable_v<record::RecordList>);
static_assert(std::is_nothrow_move_assignable_v<act_record::ActRecordList>);

}  // namespace state
