#pragma once
// What a write that may find nothing to do came to: nothing to change (the value or
// status was already so), the change made, or nothing changed because the write
// failed or was refused (its procedure says which, and logs what the user must know).

enum class ChangeResult { Unchanged, Changed, Failed };
