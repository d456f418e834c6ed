#pragma once

// The texts that a run shows, defined once for every front end that shows them.

namespace qtx {

inline constexpr char UnexpectedFailureMessage[] = "Sorry, ERROR occured!";
inline constexpr char CompletedMessage[] = "The transformation has been completed!";
inline constexpr char CorruptedMessage[] = "The transformation has been corrupted!";
inline constexpr char CancelledMessage[] = "The transformation has been cancelled!";

}  // namespace qtx
