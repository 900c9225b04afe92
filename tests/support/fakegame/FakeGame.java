// A stand-in for the game: runs the script "fakegame.script" in its working
// folder, one command a line, so a test decides what the "game" prints, which
// files and start-up marks it writes, and how it ends.
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.List;

public final class FakeGame {
    public static void main(String[] args) throws Exception {
        List<String> script = Files.readAllLines(Path.of("fakegame.script"), StandardCharsets.UTF_8);
        for (String line : script) {
            String[] word = line.trim().split(" ", 3);
            switch (word[0]) {
                case "" -> {}
                case "out" -> raw(System.out, Files.readAllBytes(Path.of(word[1])));
                case "err" -> raw(System.err, Files.readAllBytes(Path.of(word[1])));
                case "lines" -> {
                    StringBuilder all = new StringBuilder();
                    int count = Integer.parseInt(word[1]);
                    for (int i = 0; i < count; i++) all.append(word[2]).append(' ').append(i).append('\n');
                    raw(System.out, all.toString().getBytes(StandardCharsets.UTF_8));
                }
                case "mark" -> {
                    long at = word.length > 2 ? Long.parseLong(word[2]) : System.currentTimeMillis();
                    String text = "{\"mark\":\"" + word[1] + "\",\"epoch_ms\":" + at + "}\n";
                    appendMarkers(text.getBytes(StandardCharsets.UTF_8));
                }
                case "markraw" -> appendMarkers(Files.readAllBytes(Path.of(word[1])));
                case "copy" -> {
                    Path target = Path.of(word[2]);
                    if (target.getParent() != null) Files.createDirectories(target.getParent());
                    Files.write(target, Files.readAllBytes(Path.of(word[1])));
                }
                case "sleep" -> Thread.sleep(Long.parseLong(word[1]));
                case "waitfile" -> {
                    for (int i = 0; i < 600 && !Files.exists(Path.of(word[1])); i++) Thread.sleep(50);
                }
                case "hold" -> Thread.sleep(600_000);
                case "instant" -> showWhenAsked(word[1]);
                case "link" -> askLink(word[1], word[2]);
                case "exit" -> {
                    System.out.flush();
                    System.err.flush();
                    Runtime.getRuntime().halt(Integer.parseInt(word[1]));
                }
                case "killself" -> {
                    System.out.flush();
                    new ProcessBuilder("kill", "-9", Long.toString(ProcessHandle.current().pid())).start().waitFor();
                    Thread.sleep(10_000);
                }
                default -> throw new IllegalArgumentException("unknown command: " + line);
            }
        }
    }

    // As the client mod does: the link from the environment, the secret, one
    // request; the reply line goes to `out`.
    private static void askLink(String out, String request) throws IOException {
        var address = java.net.UnixDomainSocketAddress.of(System.getenv("CORVANEL_IPC_PIPE"));
        try (var channel = java.nio.channels.SocketChannel.open(address)) {
            String lines = "{\"secret\":\"" + System.getenv("CORVANEL_IPC_SECRET") + "\"}\n" + request + "\n";
            var sending = java.nio.ByteBuffer.wrap(lines.getBytes(StandardCharsets.UTF_8));
            while (sending.hasRemaining()) channel.write(sending);
            var reply = new java.io.ByteArrayOutputStream();
            var buffer = java.nio.ByteBuffer.allocate(4096);
            while (channel.read(buffer) > 0) {
                reply.write(buffer.array(), 0, buffer.position());
                buffer.clear();
                if (reply.toString(StandardCharsets.UTF_8).endsWith("\n")) break;
            }
            Files.write(Path.of(out), reply.toByteArray());
        }
    }

    // As the client mod does for a pre-started game: stays hidden until the
    // launcher writes the hand-over file, then shows itself. `out` gets the
    // file's content and this process's pid, a line each.
    private static void showWhenAsked(String out) throws Exception {
        Path handOver = Path.of(".corvanel-instant");
        while (!Files.exists(handOver)) Thread.sleep(20);
        String content = Files.readString(handOver, StandardCharsets.UTF_8);
        Files.writeString(Path.of(out), content + "\n" + ProcessHandle.current().pid() + "\n", StandardCharsets.UTF_8);
        String mark = "{\"mark\":\"instant_shown\",\"epoch_ms\":" + System.currentTimeMillis() + "}\n";
        appendMarkers(mark.getBytes(StandardCharsets.UTF_8));
    }

    private static void raw(OutputStream stream, byte[] bytes) throws IOException {
        stream.write(bytes);
        stream.flush();
    }

    private static void appendMarkers(byte[] bytes) throws IOException {
        Path markers = Path.of(System.getProperty("corvanel.bench.out"));
        Files.write(markers, bytes, StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    }
}
