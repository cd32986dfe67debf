// The facade's play queue: forwarded to the play-queue subsystem; taking the head
// loads it onto a deck.
#include "app/engine.h"

namespace app_lib::app {

db::WriteResult AudioEngine::queue_push(library::playlists::PlaylistEntry entry) {
  return queue_.push(std::move(entry));
}
db::WriteResult AudioEngine::queue_push_urgent(library::playlists::PlaylistEntry entry) {
  return queue_.push_urgent(std::move(entry));
}
bool AudioEngine::queue_remove(std::size_t index) {
  return queue_.remove(index);
}
bool AudioEngine::queue_reorder(std::size_t from, std::size_t to) {
  return queue_.reorder(from, to);
}
void AudioEngine::queue_clear() {
  queue_.clear();
}
std::optional<library::playlists::PlaylistEntry> AudioEngine::queue_peek_next() {
  return queue_.peek_next();
}
std::vector<QueueEntry> AudioEngine::queue_snapshot() {
  return queue_.snapshot();
}
void AudioEngine::emit_queue_changed() {
  queue_.emit_changed();
}
void AudioEngine::save_queue_debounced() {
  db::ignore_failure(queue_.save());  // logged and announced by the queue
}
void AudioEngine::restore_broadcast_queue() {
  queue_.restore();
}

void AudioEngine::queue_load_next(support::Deck deck) {
  deck_feed_.load_next_from_queue(deck);
}

}  // namespace app_lib::app
