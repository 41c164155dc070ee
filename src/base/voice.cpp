// The one voice on stderr (voice.h): pieces gathered into one writev, written
// again from where a short write stopped.
#include "voice.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

void say_pieces(std::initializer_list<std::string_view> pieces)
{
    iovec vectors[MAX_SAY_PIECES];
    int count = 0;
    for (std::string_view piece : pieces) {
        if (count == static_cast<int>(MAX_SAY_PIECES)) break;
        if (piece.empty()) continue;
        vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
    }
    iovec* next = vectors;
    while (count > 0) {
        const ssize_t written = writev(STDERR_FILENO, next, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // stderr is gone: nothing is left to say it on
        std::size_t left = static_cast<std::size_t>(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
}

void say(const Voice& voice, const char* sentence)
{
    say_pieces({voice.prefix, sentence, voice.end});
}

void say(const Voice& voice, const std::string& sentence)
{
    say(voice, sentence.c_str());
}

std::string cannot(const std::string& what, const std::string& reason)
{
    return "cannot " + what + " (" + reason + ")";
}
