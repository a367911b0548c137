// An HTTP server on Node's http module for the downloader's end-to-end tests:
// every response is preceded by 103 Early Hints (and by 100 Continue when
// the request expects it, which Node answers by itself).
const http = require('http');
const port = Number(process.argv[2]);
http.createServer((req, res) => {
  res.writeEarlyHints({ link: '</style.css>; rel=preload; as=style' });
  setTimeout(() => {
    const body = 'hinted body for ' + req.url + '\n';
    res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
  }, 20);
}).listen(port, '127.0.0.1');
