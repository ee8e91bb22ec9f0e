// Fills the page from the globals the program injects before any page script.
(function () {
    function text(name) {
        return typeof window[name] === 'undefined' ? '—' : String(window[name]);
    }
    var fields = { call: 'CALL', freq: 'FREQ', offset: 'OFFSET', mode: 'MODE', pl: 'PL', pldecode: 'PLDECODE' };
    Object.keys(fields).forEach(function (id) {
        var value = text(fields[id]) || '—';
        var single = document.getElementById(id);
        if (single)
            single.textContent = value;
        document.querySelectorAll('.' + id).forEach(function (node) { node.textContent = value; });
    });
    var url = document.getElementById('url');
    if (url) {
        if (typeof URL === 'string' && URL) {
            var link = document.createElement('a');
            link.href = URL;
            link.textContent = URL;
            url.appendChild(link);
        } else {
            url.textContent = 'none';
        }
    }
    var disabled = document.getElementById('disabled');
    if (disabled && window.DISABLED === true)
        disabled.hidden = false;
})();
