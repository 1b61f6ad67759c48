// Run by no_display_tests inside a private network and mount namespace
// (unshare --net --mount): it sets up every place an X client looks for a
// display (the local and the abstract socket of display 0, TCP port 6000,
// and a name server on port 53, with an /etc/hosts that has no localhost),
// each a listener that accepts and never answers. Then, as the given
// DISPLAY says, it loads the module as a host does and renders a block
// through it, unloads it, runs nimbrel-render on a file, and prints how many
// connections or queries each listener saw.
//
// Usage: no_display_probe BUNDLE NIMBREL_RENDER NIMBREL_DEMO

#include "child_process.h"
#include "vst3_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

void check (bool ok, const std::string& what)
{
    if (! ok)
        throw std::runtime_error (what + ": " + std::strerror (errno));
}

void bringUpLoopback()
{
    const auto fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    ifreq request {};
    std::strcpy (request.ifr_name, "lo");
    check (::ioctl (fd, SIOCGIFFLAGS, &request) == 0, "reading lo's flags");
    request.ifr_flags |= IFF_UP;
    check (::ioctl (fd, SIOCSIFFLAGS, &request) == 0, "bringing lo up");
    ::close (fd);
}

// X11's socket folder of this namespace's own (a tmpfs over /tmp/.X11-unix,
// made first where no X server ever ran), holding also /etc/hosts and
// /etc/resolv.conf that send any name lookup to this namespace's port 53, and
// the probe's audio files. The rest of /tmp stays as it is: the build tree,
// and so the module under test, may well be there.
constexpr const char* scratch = "/tmp/.X11-unix";

void privateFiles()
{
    check (::mkdir (scratch, 01777) == 0 || errno == EEXIST, "making /tmp/.X11-unix");
    check (::mount ("none", scratch, "tmpfs", 0, "mode=1777") == 0, "mounting a private /tmp/.X11-unix");
    const std::string folder = scratch;
    std::ofstream (folder + "/hosts") << "127.0.0.2 elsewhere\n";
    std::ofstream (folder + "/resolv.conf") << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    check (::mount ((folder + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0, "binding /etc/hosts");
    check (::mount ((folder + "/resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0, "binding /etc/resolv.conf");
}

struct Listener
{
    std::string name;
    int fd;
    bool stream;
};

Listener listenOn (const std::string& name, int family, int type, const sockaddr* address, socklen_t size)
{
    const auto fd = ::socket (family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    check (fd >= 0, "socket for " + name);
    const int yes = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
    check (::bind (fd, address, size) == 0, "binding " + name);

    if (type == SOCK_STREAM)
        check (::listen (fd, 64) == 0, "listening on " + name);

    return { name, fd, type == SOCK_STREAM };
}

std::vector<Listener> listeners()
{
    std::vector<Listener> all;

    sockaddr_un local {};
    local.sun_family = AF_UNIX;
    std::strcpy (local.sun_path, "/tmp/.X11-unix/X0");
    all.push_back (listenOn ("local socket /tmp/.X11-unix/X0", AF_UNIX, SOCK_STREAM, (sockaddr*) &local, sizeof (local)));

    sockaddr_un abstract {};
    abstract.sun_family = AF_UNIX;
    const char abstractName[] = "/tmp/.X11-unix/X0";
    std::memcpy (abstract.sun_path + 1, abstractName, sizeof (abstractName) - 1);
    all.push_back (listenOn ("abstract socket @/tmp/.X11-unix/X0", AF_UNIX, SOCK_STREAM, (sockaddr*) &abstract,
                             (socklen_t) (offsetof (sockaddr_un, sun_path) + sizeof (abstractName))));

    for (const auto& [port, type, what] : { std::tuple { 6000, SOCK_STREAM, "TCP" }, std::tuple { 53, SOCK_DGRAM, "UDP" } })
    {
        sockaddr_in v4 {};
        v4.sin_family = AF_INET;
        v4.sin_port = htons ((uint16_t) port);
        v4.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        all.push_back (listenOn (std::string (what) + " 127.0.0.1:" + std::to_string (port), AF_INET, type, (sockaddr*) &v4, sizeof (v4)));

        sockaddr_in6 v6 {};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons ((uint16_t) port);
        v6.sin6_addr = in6addr_loopback;
        const auto fd = ::socket (AF_INET6, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);

        if (fd >= 0 && ::bind (fd, (sockaddr*) &v6, sizeof (v6)) == 0 && (type != SOCK_STREAM || ::listen (fd, 64) == 0))
            all.push_back ({ std::string (what) + " [::1]:" + std::to_string (port), fd, type == SOCK_STREAM });
    }

    return all;
}

// What reached a listener: connections waiting to be accepted, or datagrams.
int arrivals (const Listener& listener)
{
    int count = 0;

    for (;;)
    {
        char datagram[512];
        const auto got = listener.stream ? ::accept4 (listener.fd, nullptr, nullptr, SOCK_CLOEXEC)
                                         : (int) ::recv (listener.fd, datagram, sizeof (datagram), 0);
        if (got < 0)
            return count;

        if (listener.stream)
            ::close (got);

        ++count;
    }
}

// What a host does with the module: load it, make an instance, process, and unload it.
void hostTheModule (const std::string& bundle)
{
    vst3host::Module module (bundle);
    auto factory = module.createFactory();
    auto host = vst3host::makeHostObject<vst3host::HostApplication>();
    vst3host::PluginInstance plugin (*factory, *host);

    std::vector<float> left (256, 0.25f), right (256, -0.25f);
    float* channels[] { left.data(), right.data() };
    check (plugin.setupProcessing (48000.0, 256) == Steinberg::kResultOk && plugin.setActive (true) == Steinberg::kResultOk
               && plugin.process (channels, 2, 256) == Steinberg::kResultOk && plugin.setActive (false) == Steinberg::kResultOk,
           "processing a block");
}

void run (const std::vector<std::string>& arguments)
{
    const auto result = testsupport::runChild (arguments);
    check (result.exitCode == 0, arguments[0] + " exited with " + std::to_string (result.exitCode));
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s BUNDLE NIMBREL_RENDER NIMBREL_DEMO\n", argv[0]);
        return 2;
    }

    try
    {
        bringUpLoopback();
        privateFiles();
        const auto all = listeners();

        hostTheModule (argv[1]);
        const std::string folder = scratch;
        run ({ argv[3], folder + "/phrase.wav" });
        run ({ argv[2], "--plugin", argv[1], folder + "/phrase.wav", folder + "/phrase-out.wav" });

        for (const auto& listener : all)
            std::printf ("%s: %d\n", listener.name.c_str(), arrivals (listener));
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }

    return 0;
}
