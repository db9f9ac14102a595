#pragma once
// The list of the process's initialised players, which the developer player widget shows: a player
// adds itself in its Init (once, however often Init runs) and removes itself when it is destroyed.
//
// Threads: any thread; the list takes its own lock. A player read from the list is used on its own
// thread only.

#include <vector>

class CQXAbstractVideoPlayer;

class CQXPlayerList {
 public:
  CQXPlayerList() = delete;

  // Null and listed players are ignored.
  static void RegisterPlayer(CQXAbstractVideoPlayer* player);
  // Unlisted players are ignored.
  static void UnregisterPlayer(CQXAbstractVideoPlayer* player);
  // The listed players in registration order.
  static std::vector<CQXAbstractVideoPlayer*> GetPlayers();

  // Told of every player that joins (true) or leaves (false) the list, on the thread that
  // registers it, outside the list's lock. One listener; a later one replaces it, null removes it.
  using Listener = void (*)(CQXAbstractVideoPlayer* player, bool joined);
  static void SetListener(Listener listener);
};
