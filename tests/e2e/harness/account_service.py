"""The local service's account REST API called as another client of the platform would call
it (a supervisor's console, another device of the user), with a token the scenario knows."""

import json
import os
import ssl
import urllib.request


class AccountService:
    def __init__(self, service):
        with open(os.path.join(service.dir, "ready.json")) as ready:
            description = json.load(ready)
        self.base_url = description["kazooApi"]
        self.account_id = description["accountId"]
        with open(service.deployment_settings) as settings:
            bundle = json.load(settings)["extraCaBundle"]
        self._tls = ssl.create_default_context(cafile=bundle)

    def request(self, method, path, token, data=None):
        """`path` below /v2; the answer's JSON."""
        body = None if data is None else json.dumps({"data": data}).encode()
        request = urllib.request.Request(self.base_url + path, data=body, method=method,
                                         headers={"X-Auth-Token": token,
                                                  "Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self._tls, timeout=10) as answer:
            return json.loads(answer.read() or b"{}")
