// A small script to debug: it keeps a counter going so there is something to pause on.
let ticks = 0;
function tick() {
  ticks += 1;
  const message = `tick ${ticks}`;
  if (ticks % 10 === 0) console.log(message);
}
setInterval(tick, 1000);
console.log('demo script running; pid', process.pid);
